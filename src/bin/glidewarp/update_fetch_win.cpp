// The version file over WinHTTP: the system's TLS, its certificate checks and its proxy
// settings, nothing of our own.
#include <windows.h>
#include <winhttp.h>

#include "update_check.h"
#include "utf.h"
#include "win_gui/handle.h"
#include "win_gui/win_error.h"

#ifndef GLIDEWARP_UPDATE_HOST
#error "GLIDEWARP_UPDATE_HOST is set by the build (CMake cache variable of the same name)"
#endif

namespace {

// Kept here rather than in handle.h: <winhttp.h> clashes with <wininet.h>, which other
// parts of the program may want.
struct winhttp_handle_traits {
    using pointer = HINTERNET;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer h) noexcept { WinHttpCloseHandle(h); }
};
using winhttp_handle = unique_handle<winhttp_handle_traits>;

std::unexpected<Error> failed(const char* call) {
    return fail(Error::msg(win::last_error_text()).context(std::string(call) + " failed"));
}

Result<std::string> read_body(HINTERNET request) {
    std::string body;
    for (;;) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request, &available)) return failed("WinHttpQueryDataAvailable");
        if (available == 0) return body;
        const size_t at = body.size();
        body.resize(at + available);
        DWORD read = 0;
        if (!WinHttpReadData(request, body.data() + at, available, &read)) return failed("WinHttpReadData");
        body.resize(at + read);
        if (read == 0) return body;
    }
}

}  // namespace

std::string version_file_url() { return std::string("https://") + GLIDEWARP_UPDATE_HOST + "/version.txt"; }

Result<std::string> http_get_body(std::string_view url) {
    const std::wstring wide = utf::widen(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) return failed("WinHttpCrackUrl");
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    const std::wstring path_and_query(parts.lpszUrlPath, parts.dwUrlPathLength + parts.dwExtraInfoLength);
    const DWORD secure = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;

    // No agent name: the request carries no User-Agent.
    winhttp_handle session(
        WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return failed("WinHttpOpen");
    winhttp_handle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return failed("WinHttpConnect");
    winhttp_handle request(WinHttpOpenRequest(connection.get(), L"GET", path_and_query.c_str(), nullptr,
                                              WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, secure));
    if (!request) return failed("WinHttpOpenRequest");
    if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
        return failed("WinHttpSendRequest");
    if (!WinHttpReceiveResponse(request.get(), nullptr)) return failed("WinHttpReceiveResponse");
    return read_body(request.get());
}

Status check_latest_version() {
    return check_latest_version([] { return http_get_body(version_file_url()); });
}
