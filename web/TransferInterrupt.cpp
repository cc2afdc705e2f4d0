/*
 * Implements the interrupt, whose two sides meet on one mutex. Raise sets the flag and wakes
 * whatever multi handle is registered. performInterruptible wraps the easy handle in a temporary
 * multi handle and registers it. It then alternates perform and poll until the transfer ends, the
 * flag rises or libcurl fails, and unregisters the handle before freeing it.
 */
#include "web/TransferInterrupt.h"

namespace nimra::web {

void TransferInterrupt::Raise()
{
    // Holding the lock while waking means detach cannot return, and the multi handle cannot be
    // freed, mid-wakeup.
    std::lock_guard lock(m_mutex);
    m_raised = true;
    if (m_waiting)
        curl_multi_wakeup(m_waiting);
}

void TransferInterrupt::Clear()
{
    m_raised = false;
}

void TransferInterrupt::attach(CURLM* multi)
{
    std::lock_guard lock(m_mutex);
    m_waiting = multi;
}

void TransferInterrupt::detach()
{
    std::lock_guard lock(m_mutex);
    m_waiting = nullptr;
}

CURLcode performInterruptible(CURL* easy, TransferInterrupt* interrupt)
{
    if (!interrupt)
        return curl_easy_perform(easy);
    // Already raised: fail without building a multi handle.
    if (interrupt->IsRaised())
        return CURLE_ABORTED_BY_CALLBACK;
    CURLM* multi = curl_multi_init();
    if (!multi)
        return CURLE_OUT_OF_MEMORY;
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
        curl_multi_cleanup(multi);
        return CURLE_FAILED_INIT;
    }
    // Attached before the flag is looked at again, so a Raise in between still wakes the poll.
    interrupt->attach(multi);
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    for (;;) {
        if (interrupt->IsRaised())
            break;
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        if (running == 0) {
            int left = 0;
            // Stays an error unless a DONE message for this easy handle turns up.
            result = CURLE_RECV_ERROR;
            while (CURLMsg* message = curl_multi_info_read(multi, &left))
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                    result = message->data.result;
            break;
        }
        // Waits at most a second for socket activity, or until Raise wakes it.
        if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
    }
    // Detached before cleanup so a later Raise never wakes a freed handle.
    interrupt->detach();
    curl_multi_remove_handle(multi, easy);
    curl_multi_cleanup(multi);
    return result;
}

} // namespace nimra::web
