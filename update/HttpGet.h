#pragma once

#include <atomic>
#include <string>

namespace nimra::update {

// The plain HTTP GET reader of the update check: address in, body bytes out; empty bytes when
// the request fails, the server answers with an error status, or abort becomes true (checked
// while the request waits, so a program that is closing is not held up).
std::string httpGet(const std::string& url, const std::atomic<bool>* abort = nullptr,
                    long timeoutSeconds = 30);

} // namespace nimra::update
