/*
 * Draws the main window's settings area inside one child region that fills the window: two startup
 * checkboxes, the disable-when row with its combo, the read-only folder field with its Browse
 * button, the driver notice and install button, then the "Profiles" heading and the profile area.
 * The controls write straight into app.config. The driver rows only read app.driver_state, except
 * the install button, which starts the install. settings_panel measures the height used above the
 * profile area so that the profile area can take the rest of the window down to the status bar.
 */
#include "settings_panel.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include "driver_install.h"
#include "gui_app.h"
#include "profile_panel.h"
#include "ui_look.h"
#include "widgets.h"

namespace {

void startup_options_rows(cfg::Config& config) {
    ImGui::Checkbox("Start Minimized (to Tray)", &config.start_minimized);
    ImGui::SameLine();
    ImGui::Checkbox("Experimental Features", &config.experimental);
}

void running_kind_combo(cfg::RunningKind* kind) {
    ImGui::SetNextItemWidth(px(140));
    enum_combo("##disable_when_glidewarp_gui_is_kind", kind, cfg::all_running_kinds);
}

void disable_when_row(cfg::Config& config) {
    ImGui::Checkbox("Disable when GlideWarp GUI is", &config.disable_when_glidewarp_gui_is);
    ImGui::SameLine();
    // The combo is greyed out while the checkbox is off, but its stored value is left as it is.
    begin_enabled(config.disable_when_glidewarp_gui_is);
    running_kind_combo(&config.disable_when_glidewarp_gui_is_kind);
    ImGui::EndDisabled();
}

void rawaccel_dir_row(GuiApp& app) {
    if (ImGui::Button("Browse##rawaccel_dir")) {
        // When the picker yields no folder, the stored folder is kept.
        if (auto folder = app.platform->pick_folder(".")) app.config.rawaccel_dir = std::move(*folder);
    }
    ImGui::SameLine();
    // The field shows a copy inside a disabled scope. The folder changes only through Browse, and
    // the copy never reaches config.
    std::string shown = app.config.rawaccel_dir;
    ImGui::BeginDisabled();
    ImGui::SetNextItemWidth(px(320));
    ImGui::InputText("RawAccel Directory", &shown);
    ImGui::EndDisabled();
}

void driver_notice(const DriverState& state) {
    using Kind = DriverState::Kind;
    // Installing keeps the "not installed" text on screen while the button reads "Installing...".
    if (state.kind == Kind::NotInstalled || state.kind == Kind::Installing)
        red_text("The RawAccel Driver is not installed. It is required for GlideWarp to work.");
    if (state.kind == Kind::Error)
        red_text("Failed to install the RawAccel Driver: " + (state.error ? state.error->message() : std::string()));
}

void driver_button(GuiApp& app) {
    using Kind = DriverState::Kind;
    const char* busy_label = nullptr;
    // Each state shows at most one button. Only NotInstalled's can be clicked; Installing, Success
    // and Error show a disabled label; Installed shows none.
    switch (app.driver_state.kind) {
        case Kind::NotInstalled:
            if (button_in(ui_look().size28, "Install RawAccel Driver")) start_install_driver(app);
            return;
        case Kind::Installing: busy_label = "Installing..."; break;
        case Kind::Success: busy_label = "Success!"; break;
        case Kind::Error: busy_label = "Error!"; break;
        case Kind::Installed: return;
    }
    ImGui::BeginDisabled();
    button_in(ui_look().size28, busy_label);
    ImGui::EndDisabled();
}

void settings_panel(GuiApp& app, float status_bar_estimate) {
    const float top = ImGui::GetCursorPosY();
    startup_options_rows(app.config);
    disable_when_row(app.config);
    rawaccel_dir_row(app);
    driver_notice(app.driver_state);
    driver_button(app);
    ImGui::Dummy(ImVec2(0, px(16)));
    heading("Profiles");
    // The height used from the panel's top to the cursor, less the item spacing ImGui added after
    // the heading. For example, top 0, cursor 200 and spacing 4 give 196.
    const float filled = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y - top;
    profile_panel(app, filled, status_bar_estimate);
}

}  // namespace

void central_content(GuiApp& app, float status_bar_estimate) {
    // A size of (0, 0) makes the child fill the space left in the parent window.
    ImGui::BeginChild("##settings", ImVec2(0, 0));
    settings_panel(app, status_bar_estimate);
    ImGui::EndChild();
}
