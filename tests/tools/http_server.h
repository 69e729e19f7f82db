#pragma once
// A web server of a test's own on loopback: it accepts one connection, reads the request
// (its head, and a body as long as its Content-Length says) and answers with a fixed response.
// Plain HTTP: the shipped addresses are HTTPS, whose certificate checks are the system's.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace testing_support {

// Accepts one connection, reads the request head and answers with `response`.
class OneShotHttpServer {
public:
    explicit OneShotHttpServer(std::string response) : response_(std::move(response)) {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(listener_, 1);
        int len = sizeof addr;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~OneShotHttpServer() {
        closesocket(listener_);  // ends an accept that never came
        thread_.join();
        WSACleanup();
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // The request as the server received it; valid once the fetch has returned.
    std::string request() const { return request_; }

private:
    void serve() {
        SOCKET s = accept(listener_, nullptr, nullptr);
        if (s == INVALID_SOCKET) return;
        char buf[4096];
        while (!complete()) {
            const int n = recv(s, buf, sizeof buf, 0);
            if (n <= 0) break;
            request_.append(buf, static_cast<size_t>(n));
        }
        for (size_t sent = 0; sent < response_.size();) {
            const int n = send(s, response_.data() + sent, static_cast<int>(response_.size() - sent), 0);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        shutdown(s, SD_SEND);
        closesocket(s);
    }

    bool complete() const {
        const size_t head_end = request_.find("\r\n\r\n");
        if (head_end == std::string::npos) return false;
        const size_t length_at = request_.find("Content-Length: ");
        if (length_at == std::string::npos || length_at > head_end) return true;
        const size_t length = std::strtoul(request_.c_str() + length_at + 16, nullptr, 10);
        return request_.size() >= head_end + 4 + length;
    }

    std::string response_;
    SOCKET listener_ = INVALID_SOCKET;
    unsigned short port_ = 0;
    std::thread thread_;
    std::string request_;
};

inline std::string http_response(const std::string& status, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace testing_support
