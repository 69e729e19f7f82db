#pragma once
// The system's text for a Win32 error code, "message (os error N)".
#include <windows.h>

#include <string>

namespace win {
std::string error_text(DWORD code);
inline std::string last_error_text() { return error_text(GetLastError()); }
}  // namespace win
