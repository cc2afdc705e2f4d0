#pragma once

#include <string>

namespace nimra::web {
class TransferInterrupt;
}

namespace nimra::update {

// The plain HTTP GET reader of the update check: address in, body bytes out; empty bytes when
// the request fails, the server answers with an error status, or interrupt is raised (which
// ends the wait at once, so a program that is closing is not held up).
std::string httpGet(const std::string& url, web::TransferInterrupt* interrupt = nullptr,
                    long timeoutSeconds = 30);

} // namespace nimra::update
