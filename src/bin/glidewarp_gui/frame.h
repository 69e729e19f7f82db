#pragma once
// One frame of the GUI: the background tasks' reports, the pipe's reconnection, the
// shortcuts, the close guard and every view, in that order. Runs between ImGui::NewFrame and
// ImGui::Render on the main thread.
#include <cstdint>
#include <optional>

#include "gui_app.h"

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

void update(GuiApp& app, FrameWindow& window);

// Step 4 alone: handles one report of a background task.
void handle_ui_event(GuiApp& app, UiEvent event);
