#pragma once
// One frame of the GUI: the background tasks' reports, the pipe's reconnection, the
// shortcuts, the close guard and every view, in that order. Runs between ImGui::NewFrame and
// ImGui::Render on the main thread.
#include "frame_window.h"
#include "gui_app.h"

void update(GuiApp& app, FrameWindow& window);

// Step 4 alone: handles one report of a background task.
void handle_ui_event(GuiApp& app, UiEvent event);
