// A program with top-level windows of chosen titles, for tests that follow the foreground
// window. Driven by command lines on standard input (UTF-8); answers every command with one
// line on standard output, "ok <command> ..." or "err <command> <reason>":
//
//   (at start)            ok ready <pid> <long path of this program>
//   open <id> <title>     a new visible window titled <title> (the rest of the line, may be
//                         empty), brought to the front       -> ok open <id>
//   front <id>            bring window <id> to the front     -> ok front <id>
//   title <id> <title>    change its title                   -> ok title <id>
//   close <id>            destroy it                         -> ok close <id>
//   fg                    which of ours is in front          -> ok fg <id>, or ok fg - for none
//   quit                                                     -> ok quit, then exit code 0
//
// An id is any word without spaces. "front" and "open" answer only once the window is the
// foreground window, or "err ... not in front" after 5 s; "close" answers once the window is
// gone (about 2 s under Wine without a window manager, which waits for the unmapping). Other
// errors: "err <command> unknown", "err <command> <id> no such window", "err open <id> exists".
// End of input also ends the program.
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <thread>

namespace {

constexpr UINT kCommandMessage = WM_APP + 1;
constexpr DWORD kFrontTimeoutMs = 5000;

std::map<std::string, HWND> g_windows;
bool g_quit_seen = false;

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

void answer(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string own_long_path() {
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    wchar_t long_path[MAX_PATH * 4];
    const DWORD m = GetLongPathNameW(path, long_path, MAX_PATH * 4);
    if (m > 0 && m < MAX_PATH * 4) return narrow(std::wstring(long_path, m));
    return narrow(std::wstring(path, n));
}

// Handles what arrives while a command waits, keeping a quit request for the main loop.
void pump_pending() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            g_quit_seen = true;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

bool bring_to_front(HWND window) {
    ShowWindow(window, SW_SHOWNORMAL);
    const DWORD start = GetTickCount();
    DWORD last_try = 0;
    for (bool first = true;; first = false) {
        const DWORD now = GetTickCount();
        if (first || now - last_try >= 500) {
            last_try = now;
            SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
            BringWindowToTop(window);
            SetForegroundWindow(window);
            SetActiveWindow(window);
            SetFocus(window);
        }
        pump_pending();
        if (GetForegroundWindow() == window) return true;
        if (now - start >= kFrontTimeoutMs) return false;
        Sleep(10);
    }
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) {
        for (auto it = g_windows.begin(); it != g_windows.end(); ++it) {
            if (it->second == window) {
                g_windows.erase(it);
                break;
            }
        }
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Splits "word rest" at the first space; rest may be empty.
void split(const std::string& text, std::string& word, std::string& rest) {
    const size_t space = text.find(' ');
    word = text.substr(0, space);
    rest = space == std::string::npos ? std::string() : text.substr(space + 1);
}

HWND find(const std::string& id) {
    const auto it = g_windows.find(id);
    return it == g_windows.end() ? nullptr : it->second;
}

void front_answer(const std::string& command, const std::string& id, HWND window) {
    if (bring_to_front(window))
        answer("ok " + command + " " + id);
    else
        answer("err " + command + " " + id + " not in front");
}

void run_command(const std::string& line) {
    std::string command, rest, id, text;
    split(line, command, rest);
    split(rest, id, text);
    if (command == "open") {
        if (id.empty()) return answer("err open missing id");
        if (find(id)) return answer("err open " + id + " exists");
        HWND window = CreateWindowExW(0, L"GlideWarpTestWindow", widen(text).c_str(), WS_OVERLAPPEDWINDOW,
                                      CW_USEDEFAULT, CW_USEDEFAULT, 400, 300, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
        if (!window) return answer("err open " + id + " CreateWindowExW failed " + std::to_string(GetLastError()));
        g_windows[id] = window;
        return front_answer("open", id, window);
    }
    if (command == "fg") {
        const HWND front = GetForegroundWindow();
        for (const auto& [name, window] : g_windows)
            if (window == front) return answer("ok fg " + name);
        return answer("ok fg -");
    }
    if (command == "quit") {
        answer("ok quit");
        PostQuitMessage(0);
        return;
    }
    if (command != "front" && command != "title" && command != "close") return answer("err " + command + " unknown");
    HWND window = find(id);
    if (!window) return answer("err " + command + " " + id + " no such window");
    if (command == "front") return front_answer("front", id, window);
    if (command == "title") {
        if (!SetWindowTextW(window, widen(text).c_str()))
            return answer("err title " + id + " SetWindowTextW failed " + std::to_string(GetLastError()));
        return answer("ok title " + id);
    }
    DestroyWindow(window);
    answer("ok close " + id);
}

LRESULT CALLBACK control_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kCommandMessage) {
        run_command(*reinterpret_cast<const std::string*>(lparam));
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int main() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = L"GlideWarpTestWindow";
    RegisterClassExW(&window_class);

    WNDCLASSEXW control_class{};
    control_class.cbSize = sizeof control_class;
    control_class.lpfnWndProc = control_proc;
    control_class.hInstance = instance;
    control_class.lpszClassName = L"GlideWarpTestControl";
    RegisterClassExW(&control_class);
    HWND control = CreateWindowExW(0, L"GlideWarpTestControl", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance,
                                   nullptr);
    if (!control) {
        answer("err ready CreateWindowExW failed " + std::to_string(GetLastError()));
        return 1;
    }

    answer("ok ready " + std::to_string(GetCurrentProcessId()) + " " + own_long_path());

    // Commands run on this thread, one at a time: the reader waits for each to finish.
    std::thread reader([control] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            SendMessageW(control, kCommandMessage, 0, reinterpret_cast<LPARAM>(&line));
            if (line == "quit") return;
        }
        PostMessageW(control, WM_CLOSE, 0, 0);
    });

    MSG msg;
    while (!g_quit_seen && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.hwnd == control && msg.message == WM_CLOSE) break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // The reader may still wait for input that never comes; the process ends regardless.
    std::fflush(stdout);
    ExitProcess(0);
}
