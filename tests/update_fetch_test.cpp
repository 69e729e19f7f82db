// One real WinHTTP request against a server of the test's own on loopback. Plain HTTP here:
// the shipped URL is HTTPS and its certificate checks are the system's.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <thread>

#include "update_check.h"

namespace {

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
        while (request_.find("\r\n\r\n") == std::string::npos) {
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

    std::string response_;
    SOCKET listener_ = INVALID_SOCKET;
    unsigned short port_ = 0;
    std::thread thread_;
    std::string request_;
};

std::string response(const std::string& status, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

TEST(UpdateFetch, GetsTheWholeBodyOfOnePlainGet) {
    OneShotHttpServer server(response("200 OK", "3.5.0\n"));

    auto body = http_get_body(server.url("/version.txt"));

    ASSERT_TRUE(body) << body.error().debug();
    EXPECT_EQ(*body, "3.5.0\n");
    const std::string request = server.request();
    EXPECT_EQ(request.rfind("GET /version.txt HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_EQ(request.find("User-Agent"), std::string::npos) << request;
}

TEST(UpdateFetch, ReadsAnErrorPageLikeAnyOtherBodyAndALongOneWhole) {
    std::string page = "<html>";
    while (page.size() < 100'000) page += "<p>not found</p>";
    OneShotHttpServer server(response("404 Not Found", page));

    auto body = http_get_body(server.url("/version.txt"));

    ASSERT_TRUE(body) << body.error().debug();
    EXPECT_EQ(*body, page);
}

TEST(UpdateFetch, NoServerIsAnError) {
    std::string url;
    {
        OneShotHttpServer gone("");
        url = gone.url("/version.txt");
    }
    EXPECT_FALSE(http_get_body(url));
}

TEST(UpdateFetch, ShippedUrlIsHttpsVersionFile) {
    const std::string url = version_file_url();
    EXPECT_EQ(url.rfind("https://", 0), 0u) << url;
    EXPECT_EQ(url.substr(url.size() - 12), "/version.txt") << url;
}

}  // namespace
