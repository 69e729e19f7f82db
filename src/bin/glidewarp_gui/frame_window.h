#pragma once
// What the window layer and one frame tell each other: the window's state in this frame, what
// the frame asks of the window, and the matcher's and the crosshair's own native windows.
#include <cstdint>
#include <optional>

// A rectangle in logical pixels.
struct UiRect {
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};

// The matcher's and the crosshair's own native windows, which the window layer owns. Each
// exists exactly in the frames in which it is asked for.
class SecondWindows {
public:
    virtual ~SecondWindows() = default;
    // Shows the matcher's window in this frame, at (x, y) whenever that changes, and makes its
    // own ImGui context current for its content. False when it cannot be shown.
    virtual bool begin_matcher(float x, float y) = 0;
    // Ends its content, draws it and makes the main window's context current again. True when
    // the user asked to close the window since the last frame.
    virtual bool end_matcher() = 0;
    // Shows the crosshair in this frame, its top left corner at (x, y) on the screen.
    virtual void show_crosshair(float x, float y) = 0;
};

// What the window layer tells one frame, and what the frame asks of it.
struct FrameWindow {
    std::optional<UiRect> inner_rect;  // reported in this frame
    std::optional<uint64_t> hwnd;      // none while the window has no Win32 handle
    bool close_requested = false;      // the close button, Alt+F4 or the system, in this frame
    SecondWindows* second_windows = nullptr;  // the matcher's and the crosshair's own windows

    bool cancel_close = false;   // out: keep the window open
    bool request_close = false;  // out: close the window (after "Yes" in the unsaved-changes dialog)
};

