#pragma once
// What the GUI's windows share with its message loop: whether frames are wanted, and per
// window its ImGui context and the requests that reach it as messages. One window procedure
// serves the main window and the matcher's.
#include <windows.h>

#include <algorithm>

#include "error.h"
#include "platform_win.h"

struct ImGuiContext;

struct LoopState {
    int frames_wanted = 1;
    void want_frames(int n) { frames_wanted = std::max(frames_wanted, n); }
};

struct WindowState {
    LoopState* loop = nullptr;
    WindowsGuiPlatform* platform = nullptr;
    ImGuiContext* imgui = nullptr;  // made current before ImGui sees the window's messages
    bool close_requested = false;
    bool quits_on_destroy = false;  // the main window: its end is the loop's
    UINT dpi = USER_DEFAULT_SCREEN_DPI;
    bool dpi_changed = false;
};

// lpCreateParams of CreateWindowExW: the window's WindowState.
LRESULT CALLBACK gui_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// The pixel format every window that the one OpenGL context draws into must have.
Status set_gl_pixel_format(HDC dc);
