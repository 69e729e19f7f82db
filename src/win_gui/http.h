#pragma once
// One HTTP request over WinHTTP: the system's TLS, its certificate checks and its proxy
// settings, nothing of our own. Both programs' requests go through it.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "error.h"

namespace win {

struct HttpRequest {
    std::string method = "GET";
    std::string url;                   // http:// or https://
    std::vector<std::string> headers;  // "Name: value"
    std::string body;
    std::string user_agent;  // empty: the request carries no User-Agent
    // Each of name resolution, connecting, sending and receiving; zero keeps WinHTTP's own.
    std::chrono::milliseconds timeout{0};
};

struct HttpResponse {
    uint32_t status = 0;
    std::string body;
};

// The response, whatever its status; an error when no response came.
Result<HttpResponse> http_request(const HttpRequest& request);

}  // namespace win
