#pragma once
// The GUI's GuiPlatform on Windows.
#include <windows.h>

#include "gui_platform.h"

// The message that asks the main window for a frame (the UI context's repaint request).
inline constexpr UINT kRepaintMessage = WM_APP + 1;

class WindowsGuiPlatform : public GuiPlatform {
public:
    // The main window exists: repaint requests go to it from now on.
    virtual void set_main_window(HWND window) = 0;
    // The main window has taken the pending repaint request; the next one posts again.
    virtual void repaint_taken() = 0;
};

WindowsGuiPlatform& windows_gui_platform();
