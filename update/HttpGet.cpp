/*
 * Fetches a small body into memory with libcurl: httpGet builds a fresh easy handle on each call
 * and Reader::onBody gathers the bytes. A curl failure, an HTTP status of 400 or above, or a body
 * over 1 MiB all give an empty string.
 */
#include "update/HttpGet.h"

#include "web/TransferInterrupt.h"

#include <curl/curl.h>

namespace nimra::update {
namespace {

// A manifest is a few hundred bytes; anything far larger is not one and is not kept in memory.
constexpr std::size_t maxBodyBytes = 1 << 20;

struct Reader {
    std::string body;
    bool tooLarge = false;

    // The item-size argument is always 1 for write callbacks, so size alone is the byte count.
    // With 1,048,000 bytes held, a 1,000-byte piece (1,049,000 > 1,048,576) aborts the transfer.
    static std::size_t onBody(char* data, std::size_t, std::size_t size, void* self)
    {
        auto* reader = static_cast<Reader*>(self);
        if (reader->body.size() + size > maxBodyBytes) {
            reader->tooLarge = true;
            return CURL_WRITEFUNC_ERROR;
        }
        reader->body.append(data, size);
        return size;
    }
};

} // namespace

std::string httpGet(const std::string& url, web::TransferInterrupt* interrupt, long timeoutSeconds)
{
    // The function-local static runs the global init once per process, even when several threads
    // call at once.
    static const bool initialised = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == 0; }();
    (void)initialised;

    CURL* curl = curl_easy_init();
    if (!curl)
        return {};
    Reader reader;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Reader::onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reader);
    const CURLcode result = web::performInterruptible(curl, interrupt);
    curl_easy_cleanup(curl);
    // A body cut off by onBody also lands here, so a partial body is never returned.
    if (result != CURLE_OK)
        return {};
    return std::move(reader.body);
}

} // namespace nimra::update
