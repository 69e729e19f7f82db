#pragma once
// The profile area below the heading "Profiles": the list of profiles, the column of buttons
// that move, delete and add them, and the editor of the selected profile.
struct GuiApp;

// `filled`: the height the settings panel filled above the row; `status_bar_estimate`: the
// status bar's height estimate. Both in window pixels.
void profile_panel(GuiApp& app, float filled, float status_bar_estimate);
