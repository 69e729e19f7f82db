#pragma once
// The Sensitivity Matcher's own top-level window, always on top, with an ImGui context of its
// own that shares the main window's fonts and OpenGL context; and the crosshair overlay, a
// 4 x 4 white square in a window that never takes the focus and lets the mouse through.
#include <windows.h>

#include <memory>

#include "frame_window.h"
#include "win_gui/handle.h"
#include "window_state_win.h"

class SecondWindowsWin final : public SecondWindows {
public:
    // `main_dc` and `gl`: the main window's device context and the one OpenGL context.
    SecondWindowsWin(LoopState& loop, HDC main_dc, HGLRC gl, float scale);
    ~SecondWindowsWin() override;
    SecondWindowsWin(const SecondWindowsWin&) = delete;
    SecondWindowsWin& operator=(const SecondWindowsWin&) = delete;

    bool begin_matcher(float x, float y) override;
    bool end_matcher() override;
    void show_crosshair(float x, float y) override;

    // After each frame of the main window: a window not asked for in it goes away.
    void end_frame();
    void set_scale(float scale) { scale_ = scale; }

    struct Matcher;

private:
    LoopState& loop_;
    HDC main_dc_;
    HGLRC gl_;
    float scale_;
    std::unique_ptr<Matcher> matcher_;  // made the first time it is asked for, then shown or hidden
    bool matcher_asked_ = false;
    ImGuiContext* main_context_ = nullptr;  // while the matcher's frame is being drawn
    window_handle crosshair_;
    POINT crosshair_at_{};
    bool crosshair_asked_ = false;
};
