/*
 * Sends one HTTP request through WinHTTP and collects the whole response. http_request cracks the
 * URL into scheme, host, port and path, then opens a session, a connection and a request, each in
 * its own owner, so an early return closes the ones already made, the request first. Every failing
 * call becomes an Error from the system's last-error text, with the call's name as context. The
 * status is read as a number before read_body drains the body.
 */
#include "win_gui/http.h"

#include <windows.h>
#include <winhttp.h>

#include "utf.h"
#include "win_gui/handle.h"
#include "win_gui/win_error.h"

namespace win {
namespace {

// Kept here rather than in handle.h: <winhttp.h> clashes with <wininet.h>, which other
// parts of the programs may want.
struct winhttp_handle_traits {
    using pointer = HINTERNET;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer h) noexcept { WinHttpCloseHandle(h); }
};
using winhttp_handle = unique_handle<winhttp_handle_traits>;

// Reads the thread's last error, so it must come right after the failing WinHTTP call, before
// anything else can change that error.
std::unexpected<Error> failed(const char* call) {
    return fail(Error::msg(last_error_text()).context(std::string(call) + " failed"));
}

Result<std::string> read_body(HINTERNET request) {
    std::string body;
    // Each round asks how many bytes are ready, grows the string by that much, reads into the new
    // tail and shrinks it to what came; e.g. 4096 ready but 1000 read leaves body.size() at at +
    // 1000.
    for (;;) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request, &available)) return failed("WinHttpQueryDataAvailable");
        // Zero bytes available means the response has ended.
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

Result<HttpResponse> http_request(const HttpRequest& req) {
    const std::wstring wide = utf::widen(req.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // Lengths of -1 make WinHttpCrackUrl point the components into `wide` instead of copying them,
    // so host and path are copied out below while `wide` is still alive.
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) return failed("WinHttpCrackUrl");
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    // Path and extra info sit next to each other in the URL, so one span from the path covers
    // both: "/a" and "?b=1" give "/a?b=1".
    std::wstring path_and_query(parts.lpszUrlPath, parts.dwUrlPathLength + parts.dwExtraInfoLength);
    if (path_and_query.empty()) path_and_query = L"/";
    // Any scheme but https, http included, goes without TLS.
    const DWORD secure = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;

    const std::wstring agent = utf::widen(req.user_agent);
    // A null agent leaves the User-Agent header out, which is what an empty user_agent promises.
    winhttp_handle session(WinHttpOpen(agent.empty() ? nullptr : agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                       WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return failed("WinHttpOpen");
    if (req.timeout.count() > 0) {
        // The same milliseconds go to resolving, connecting, sending and receiving.
        const int ms = static_cast<int>(req.timeout.count());
        if (!WinHttpSetTimeouts(session.get(), ms, ms, ms, ms)) return failed("WinHttpSetTimeouts");
    }
    winhttp_handle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return failed("WinHttpConnect");
    const std::wstring method = utf::widen(req.method);
    winhttp_handle request(WinHttpOpenRequest(connection.get(), method.c_str(), path_and_query.c_str(), nullptr,
                                              WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, secure));
    if (!request) return failed("WinHttpOpenRequest");
    std::wstring headers;
    // Each header ends in CRLF; the length of -1 below tells WinHTTP the header text is
    // NUL-terminated.
    for (const auto& header : req.headers) headers += utf::widen(header) + L"\r\n";
    // The body size is both the data's length and the total length, since the whole body goes in
    // this one call.
    if (!WinHttpSendRequest(request.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                            headers.empty() ? 0 : static_cast<DWORD>(-1), const_cast<char*>(req.body.data()),
                            static_cast<DWORD>(req.body.size()), static_cast<DWORD>(req.body.size()), 0))
        return failed("WinHttpSendRequest");
    if (!WinHttpReceiveResponse(request.get(), nullptr)) return failed("WinHttpReceiveResponse");
    DWORD status = 0;
    DWORD size = sizeof status;
    // FLAG_NUMBER makes WinHTTP write the status as a DWORD into `status` rather than as text.
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return failed("WinHttpQueryHeaders");
    auto body = read_body(request.get());
    if (!body) return fail(std::move(body.error()));
    // Any status, 404 or 500 included, is a success here; only a missing response is an error.
    return HttpResponse{status, std::move(*body)};
}

}  // namespace win
