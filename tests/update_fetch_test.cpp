// One real WinHTTP request against a server of the test's own on loopback. Plain HTTP here:
// the shipped URL is HTTPS and its certificate checks are the system's.
#include <gtest/gtest.h>

#include "http_server.h"
#include "update_check.h"

namespace {

TEST(UpdateFetch, GetsTheWholeBodyOfOnePlainGet) {
    testing_support::OneShotHttpServer server(testing_support::http_response("200 OK", "3.5.0\n"));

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
    testing_support::OneShotHttpServer server(testing_support::http_response("404 Not Found", page));

    auto body = http_get_body(server.url("/version.txt"));

    ASSERT_TRUE(body) << body.error().debug();
    EXPECT_EQ(*body, page);
}

TEST(UpdateFetch, NoServerIsAnError) {
    std::string url;
    {
        testing_support::OneShotHttpServer gone("");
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
