#pragma once
// The settings GUI's real window, driven from a test as a user would: found by its class,
// brought to the front, and given keys and clicks through SendInput.
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "daemon_harness.h"

namespace gui_window {

using namespace std::chrono_literals;

inline constexpr wchar_t kClass[] = L"GlideWarpGuiWindow";

inline HWND find() { return FindWindowW(kClass, nullptr); }

inline HWND wait_for(std::chrono::milliseconds limit = 20s) {
    HWND found = nullptr;
    harness::eventually([&] { return (found = find()) != nullptr; }, limit);
    return found;
}

inline std::wstring title(HWND window) {
    wchar_t buf[256] = {};
    GetWindowTextW(window, buf, 255);
    return buf;
}

// True when the window's thread takes a message within a second.
inline bool responsive(HWND window) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &result) != 0;
}

inline bool bring_to_front(HWND window) {
    return harness::eventually(
        [&] {
            SetForegroundWindow(window);
            return GetForegroundWindow() == window;
        },
        5s);
}

inline INPUT key_input(WORD vk, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return in;
}

// Presses `vk` while the modifiers are held, as one burst of input to the window in front.
inline void press(HWND window, WORD vk, std::vector<WORD> modifiers = {}) {
    bring_to_front(window);
    std::vector<INPUT> inputs;
    for (WORD m : modifiers) inputs.push_back(key_input(m, false));
    inputs.push_back(key_input(vk, false));
    inputs.push_back(key_input(vk, true));
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) inputs.push_back(key_input(*it, true));
    for (const INPUT& in : inputs) {
        SendInput(1, const_cast<INPUT*>(&in), sizeof(INPUT));
        std::this_thread::sleep_for(30ms);
    }
}

// Types text as Unicode keystrokes.
inline void type(HWND window, const std::wstring& text) {
    bring_to_front(window);
    for (wchar_t c : text) {
        INPUT in[2] = {};
        in[0].type = in[1].type = INPUT_KEYBOARD;
        in[0].ki.wScan = in[1].ki.wScan = c;
        in[0].ki.dwFlags = KEYEVENTF_UNICODE;
        in[1].ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
        SendInput(2, in, sizeof(INPUT));
        std::this_thread::sleep_for(20ms);
    }
}

// A left click at a point of the window's client area (window pixels).
inline void click(HWND window, int x, int y) {
    bring_to_front(window);
    POINT p{x, y};
    ClientToScreen(window, &p);
    SetCursorPos(p.x, p.y);
    std::this_thread::sleep_for(80ms);
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_MOUSE;
    in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(1, &in[0], sizeof(INPUT));
    std::this_thread::sleep_for(60ms);
    SendInput(1, &in[1], sizeof(INPUT));
    std::this_thread::sleep_for(60ms);
}

}  // namespace gui_window
