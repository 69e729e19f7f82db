#pragma once
// The main window's body: the general options, the RawAccel folder, the driver's state and,
// under the heading "Profiles", the profile area.
struct GuiApp;

// `status_bar_estimate`: the status bar's height estimate (window pixels), which the profile
// area uses to stretch to the bottom of the window.
void central_content(GuiApp& app, float status_bar_estimate);
