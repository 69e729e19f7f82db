// Stands in for RawAccel's writer.exe in the end-to-end tests and benchmarks: appends one
// line per run to "writer.log" beside itself, holding the start time (100 ns units of the
// system clock), the number of arguments, the first argument, the working folder and its
// process id, separated by tabs. While a file "writer.hang" lies beside it, it never ends.
#include <windows.h>
#include <shellapi.h>

#include <string>

int main() {
    FILETIME started;
    GetSystemTimePreciseAsFileTime(&started);
    const unsigned long long t = (static_cast<unsigned long long>(started.dwHighDateTime) << 32) | started.dwLowDateTime;

    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    wchar_t cwd[MAX_PATH * 4] = {};
    GetCurrentDirectoryW(MAX_PATH * 4, cwd);
    std::wstring line = std::to_wstring(t) + L"\t" + std::to_wstring(argc - 1) + L"\t" +
                        (argc > 1 ? std::wstring(argv[1]) : std::wstring()) + L"\t" + cwd + L"\t" +
                        std::to_wstring(GetCurrentProcessId()) + L"\n";

    wchar_t exe[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH * 4);
    const std::wstring dir = std::wstring(exe).substr(0, std::wstring(exe).find_last_of(L'\\') + 1);
    const std::wstring path = dir + L"writer.log";

    const int n = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), utf8.data(), n, nullptr, nullptr);
    for (int attempt = 0; attempt < 100; ++attempt) {
        HANDLE f = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
        if (f != INVALID_HANDLE_VALUE) {
            DWORD wrote = 0;
            WriteFile(f, utf8.data(), static_cast<DWORD>(utf8.size()), &wrote, nullptr);
            CloseHandle(f);
            break;
        }
        Sleep(10);
    }
    LocalFree(argv);
    if (GetFileAttributesW((dir + L"writer.hang").c_str()) != INVALID_FILE_ATTRIBUTES) Sleep(INFINITE);
    return 3;  // a failure code: the daemon must not care
}
