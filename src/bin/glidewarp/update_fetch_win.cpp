// The version file, fetched once per start through the shared WinHTTP request.
#include "update_check.h"
#include "win_gui/http.h"

#ifndef GLIDEWARP_UPDATE_HOST
#error "GLIDEWARP_UPDATE_HOST is set by the build (CMake cache variable of the same name)"
#endif

// The host comes from the GLIDEWARP_UPDATE_HOST build definition, which the #error above requires;
// only the scheme and path are fixed here.
std::string version_file_url() { return std::string("https://") + GLIDEWARP_UPDATE_HOST + "/version.txt"; }

// A transport failure passes on the request's error; any response, whatever its status, gives its
// body.
Result<std::string> http_get_body(std::string_view url) {
    auto response = win::http_request(win::HttpRequest{.url = std::string(url)});
    if (!response) return fail(std::move(response.error()));
    return std::move(response->body);
}

Status check_latest_version() {
    return check_latest_version([] { return http_get_body(version_file_url()); });
}
