#pragma once

#include <curl/curl.h>

#include <atomic>
#include <mutex>

namespace nimra::web {

// A stop request for transfers that run on another thread. A transfer waiting on a silent or
// trickling server only notices a plain flag when libcurl next wakes it (up to a second
// later); Raise also wakes the wait, so the transfer returns at once.
class TransferInterrupt {
public:
    // Any thread. Stays raised until Clear.
    void Raise();
    void Clear();
    bool IsRaised() const { return m_raised.load(); }

private:
    friend CURLcode performInterruptible(CURL* easy, TransferInterrupt* interrupt);
    void attach(CURLM* multi);
    void detach();

    std::atomic<bool> m_raised{false};
    std::mutex m_mutex;
    CURLM* m_waiting = nullptr; // the multi handle a transfer waits in, while it does
};

// Runs the prepared easy handle's transfer like curl_easy_perform (which it is when interrupt
// is null) and returns CURLE_ABORTED_BY_CALLBACK as soon as the interrupt is raised. The easy
// handle's connections are not kept for a later transfer.
CURLcode performInterruptible(CURL* easy, TransferInterrupt* interrupt);

} // namespace nimra::web
