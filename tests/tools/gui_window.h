#pragma once
// The settings GUI's real window, driven from a test as a user would: found by its class,
// brought to the front, and given keys and clicks through SendInput.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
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

// The right CTRL key, as a keyboard sends it: the CTRL scan code marked as an extended key.
inline void press_right_ctrl(HWND window) {
    bring_to_front(window);
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[1].ki.wVk = VK_RCONTROL;
    in[0].ki.wScan = in[1].ki.wScan = 0x1D;
    in[0].ki.dwFlags = KEYEVENTF_EXTENDEDKEY;
    in[1].ki.dwFlags = KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP;
    SendInput(1, &in[0], sizeof(INPUT));
    std::this_thread::sleep_for(30ms);
    SendInput(1, &in[1], sizeof(INPUT));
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

// The window's client area as the screen shows it: 32-bit pixels, 0x00RRGGBB, rows top down.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline Picture capture(HWND window) {
    Picture picture;
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    picture.width = client.right;
    picture.height = client.bottom;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture.width;
    info.bmiHeader.biHeight = -picture.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, picture.width, picture.height, screen, origin.x, origin.y, SRCCOPY);
    const auto* p = static_cast<const uint32_t*>(bits);
    picture.pixels.assign(p, p + static_cast<size_t>(picture.width) * picture.height);
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return picture;
}

// A button's face in the GUI's dark style: blue, and brighter than input fields and selected
// list entries, which share its hue.
inline bool button_blue(uint32_t pixel) {
    const int r = (pixel >> 16) & 0xFF, b = pixel & 0xFF;
    return b >= 100 && b > r + 40;
}

// A button's face or its text on it (white and the blends of white and blue).
inline bool on_button(uint32_t pixel) {
    const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    return button_blue(pixel) || (r > 120 && g > 120 && b > 120);
}

struct Span {
    int left, right;  // inclusive
    int centre() const { return (left + right) / 2; }
};

// The buttons that a row of pixels crosses, left to right: runs of face and text that are
// mostly face (text on the window's dark background has no blue in it).
inline std::vector<Span> buttons_on_row(const Picture& picture, int y) {
    std::vector<Span> spans;
    int start = -1, blue = 0;
    for (int x = 0; x <= picture.width; ++x) {
        const bool inside = x < picture.width && on_button(picture.at(x, y));
        if (inside) {
            if (start < 0) start = x, blue = 0;
            blue += button_blue(picture.at(x, y));
            continue;
        }
        if (start >= 0 && x - start >= 8 && blue * 10 >= (x - start) * 4) spans.push_back({start, x - 1});
        start = -1;
    }
    return spans;
}

}  // namespace gui_window
