/*
 * Formats a Win32 error code as the system's message with the code appended.
 */
#include "win_error.h"

#include "../utf.h"

namespace win {

std::string error_text(DWORD code) {
    wchar_t* buf = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string message;
    if (n && buf) {
        message = utf::narrow(buf, n);
        LocalFree(buf);
        // System messages end in a line break; it is stripped so the code suffix stays on the same
        // line.
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
            message.pop_back();
    } else {
        message = "Unknown error";
    }
    return message + " (os error " + std::to_string(code) + ")";
}

}  // namespace win
