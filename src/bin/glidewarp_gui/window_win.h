#pragma once
// The main window: a Win32 window with an OpenGL context in which Dear ImGui draws the
// frame, and the one message loop of the main thread.
#include "gui_app.h"
#include "icon.h"
#include "platform_win.h"

// Runs until the main window has closed, then lets the record end (on_exit). Gives the exit
// status: the WM_QUIT code, or an error when no window or OpenGL context could be made.
Result<int> run_main_window(GuiApp& app, WindowsGuiPlatform& platform, const icon::Image& icon);
