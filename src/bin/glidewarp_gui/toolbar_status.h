#pragma once
// The small views around the main content: the toolbar with "Reset" and "Save", the status
// bar (update notice, the daemon warning with "Start", three links) and the content of the
// dialog that asks before the window closes with unsaved changes.
struct GuiApp;
struct FrameWindow;

void toolbar(GuiApp& app);
// The number of notice rows shown (0, 1 or 2).
int status_bar(GuiApp& app);
void unsaved_changes_dialog(GuiApp& app, FrameWindow& window);

// The product website's pages, opened in the default browser.
inline constexpr const char* kWebsiteRoot = "/";
inline constexpr const char* kWebsiteDownload = "/download/";
