/*
 * Draws the toolbar and the status bar, and handles the input of the close dialog. Buttons act on
 * GuiApp directly. Reset and Save call revert and save, two links set flags that other views act
 * on, and Start asks the platform to spawn the daemon. The close dialog sets close_confirmed and
 * window.request_close. The main loop turns request_close into a new close message for the window
 * procedure.
 */
#include "toolbar_status.h"

#include <imgui.h>

#include "frame_window.h"
#include "gui_app.h"
#include "profile_ops.h"
#include "shortcuts.h"
#include "ui_look.h"
#include "util.h"
#include "widgets.h"

#ifndef GLIDEWARP_WEBSITE
#define GLIDEWARP_WEBSITE "https://glidewarp.app"
#endif

namespace {

void open_website_page(GuiApp& app, const char* page) { app.platform->open_url(std::string(GLIDEWARP_WEBSITE) + page); }

void update_notice(GuiApp& app) {
    ImGui::AlignTextToFramePadding();
    text("Update available: " + *app.update_version);
    ImGui::SameLine();
    if (ImGui::Button("Download")) open_website_page(app, kWebsiteDownload);
}

void daemon_warning_row(GuiApp& app) {
    ImGui::AlignTextToFramePadding();
    text("Warning: glidewarp.exe is not running!");
    const auto now = app.platform->now();
    // After a click, Start stays hidden for one second, so rapid clicks cannot spawn one process
    // per frame.
    if (now < app.start_cooldown) return;
    ImGui::SameLine();
    if (ImGui::Button("Start")) {
        app.start_cooldown = now + std::chrono::seconds(1);
        util::debug(kTarget, "glidewarp.exe spawn result", {util::field_raw("res", app.platform->start_daemon())});
    }
}

void open_matcher(GuiApp& app) {
    app.matcher_open = true;
    // The matcher opens at the origin. The size recorded for it is that of the monitor that
    // contains the screen point (0, 0).
    app.matcher_window_pos[0] = app.matcher_window_pos[1] = 0;
    const win::Rect monitor = app.platform->monitor_rect_at(0, 0);
    app.monitor_size = std::pair{static_cast<float>(monitor.right - monitor.left),
                                 static_cast<float>(monitor.bottom - monitor.top)};
}

// Right-aligned in the column and centred vertically in the bar.
void links_row(GuiApp& app, float column_right, float bar_height) {
    const char* labels[] = {"Open Sensitivity Matcher", "Send Feedback", "Visit Website"};
    const ImGuiStyle& style = ImGui::GetStyle();
    // Each button adds its text, the frame padding on both sides and one spacing; starting at
    // minus one spacing drops the spacing after the last button. For example, texts 100, 80 and 90
    // with padding 4 and spacing 8 give -8 + 116 + 96 + 106 = 310.
    float width = -style.ItemSpacing.x;
    for (const char* label : labels) width += ImGui::CalcTextSize(label).x + 2 * style.FramePadding.x + style.ItemSpacing.x;
    // Window-relative cursor. The row is drawn after the notice group, over the same bar, with one
    // frame height centred in it.
    ImGui::SetCursorPos(ImVec2(column_right - width, (bar_height - ImGui::GetFrameHeight()) / 2));
    if (ImGui::Button(labels[0])) open_matcher(app);
    ImGui::SameLine();
    if (ImGui::Button(labels[1])) app.feedback_open = true;
    ImGui::SameLine();
    if (ImGui::Button(labels[2])) open_website_page(app, kWebsiteRoot);
}

}  // namespace

void toolbar(GuiApp& app) {
    // Both buttons are disabled when there are no unsaved changes. The check runs again before
    // Save, so Save sees a Reset clicked in this same frame.
    begin_enabled(has_unsaved_changes(app));
    if (button_in(ui_look().size28, "Reset")) revert(app);
    ImGui::SetItemTooltip("Shortcut: CTRL-R");
    ImGui::EndDisabled();
    ImGui::SameLine();
    begin_enabled(has_unsaved_changes(app));
    if (button_in(ui_look().size28, "Save")) save(app);
    ImGui::SetItemTooltip("Shortcut: CTRL-S");
    ImGui::EndDisabled();
}

int status_bar(GuiApp& app) {
    const float bar_height = ImGui::GetWindowHeight();
    // Taken before the group moves the cursor: the content's right border in window coordinates.
    const float right_edge = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    int rows = 0;
    ImGui::BeginGroup();
    if (app.update_version) {
        update_notice(app);
        ++rows;
    }
    // The flag is shared with the pipe task, so it is read atomically in each frame.
    if (!app.links.ipc_connected->load()) {
        daemon_warning_row(app);
        ++rows;
    }
    ImGui::EndGroup();
    links_row(app, right_edge, bar_height);
    return rows;
}

void unsaved_changes_dialog(GuiApp& app, FrameWindow& window) {
    // The keys are read and claimed before the buttons are drawn, so no widget drawn later sees
    // Escape or Enter. With CTRL held, the keys are not taken.
    const bool escape = consume_key_without_ctrl(ImGuiKey_Escape);
    const bool enter = consume_key_without_ctrl(ImGuiKey_Enter) || consume_key_without_ctrl(ImGuiKey_KeypadEnter);
    bool no = false, yes = false;
    middle_buttons(ui_look().size24, "No", &no, "Yes", &yes);
    if (escape || no) {
        app.quit_dialog_open = false;
        app.close_confirmed = false;
    }
    // When Escape and Enter come in the same frame, this branch runs last and the close goes
    // ahead.
    if (enter || yes) {
        app.quit_dialog_open = false;
        app.close_confirmed = true;
        window.request_close = true;
    }
}
