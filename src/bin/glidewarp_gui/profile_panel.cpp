/*
 * Draws the Profiles area with Dear ImGui on every frame: a child list of the stored profiles
 * followed by the built-in default, a column of buttons, and the editor for the selected profile.
 * The widgets read GuiApp and change it only through profile_ops. Stored-profile pointers are
 * looked up again after calls that may change app.config.profiles. profile_panel places the three
 * columns side by side and pads the row to a computed height, so the status bar below stays where
 * it is.
 */
#include "profile_panel.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <optional>

#include "edit_in_rawaccel.h"
#include "gui_app.h"
#include "profile_ops.h"
#include "shortcuts.h"
#include "ui_look.h"
#include "widgets.h"

namespace {

void profile_list(GuiApp& app) {
    // The "[Active]" tag appears only while the IPC link is connected.
    const bool connected = app.links.ipc_connected->load();
    // The list is copied, with the default added, and the click is applied after the loop, so a
    // selection change never alters the entries being drawn.
    std::vector<cfg::Profile> entries = app.config.profiles;
    entries.push_back(*cfg::default_profile());
    std::optional<std::string> clicked;
    for (const auto& profile : entries) {
        // Ids scope the ImGui items because two profiles can carry the same typed name.
        ImGui::PushID(profile.id.c_str());
        const std::string label =
            connected && profile.id == app.active_profile_id ? profile.name + " [Active]" : profile.name;
        if (ImGui::Selectable(label.c_str(), profile.id == app.selected_profile_id)) clicked = profile.id;
        ImGui::PopID();
    }
    if (clicked) select_profile(app, std::move(*clicked));
}

// Each enable test runs just before its button, so a click above already counts.
void profile_list_buttons(GuiApp& app) {
    begin_enabled(can_move_selected_up(app));
    if (ImGui::Button("^")) move_selected_profile_up(app);
    ImGui::EndDisabled();
    begin_enabled(can_move_selected_down(app));
    if (ImGui::Button("v")) move_selected_profile_down(app);
    ImGui::EndDisabled();
    begin_enabled(selected_stored_profile(app) != nullptr);
    if (ImGui::Button("x##delete_profile")) {
        // A Shift-click deletes at once; a plain click only opens the confirmation.
        if (ImGui::GetIO().KeyShift)
            delete_selected_profile(app);
        else
            app.confirm_delete_open = true;
    }
    ImGui::EndDisabled();
    const bool add_clicked = ImGui::Button("+");
    ImGui::SetItemTooltip("Shortcut: CTRL-N");
    // When the button was clicked, the || skips consume_new_profile_shortcut, so a pending
    // shortcut is left unconsumed that frame.
    if (add_clicked || consume_new_profile_shortcut()) open_add_profile_dialog(app);
}

// The file picker blocks this frame; re-reading the profile here rather than posting a
// Reload keeps the frame from waiting on its own full event queue.
void settings_file_row(GuiApp& app, bool is_default) {
    cfg::Profile* stored = selected_stored_profile(app);
    // target is null while an id that is no longer stored is selected, and a picked file is then
    // dropped.
    std::string* target = is_default ? &app.config.default_profile_file : stored ? &stored->file : nullptr;
    if (ImGui::Button("Browse##settings_file")) {
        if (auto file = app.platform->pick_file(app.config.rawaccel_dir); file && target) {
            *target = std::move(*file);
            // reselect_profile reads the new file's sensitivity and replaces both map entries for
            // its path.
            reselect_profile(app);
            app.platform->request_repaint();
        }
    }
    ImGui::SameLine();
    // target is worked out again after the button, so the field already shows a file picked in
    // this same frame.
    target = is_default ? &app.config.default_profile_file : (stored = selected_stored_profile(app)) ? &stored->file : nullptr;
    std::string shown = target ? *target : std::string();
    // The field is display only: edits to shown are thrown away, and the path changes only through
    // Browse.
    ImGui::BeginDisabled();
    ImGui::SetNextItemWidth(px(220));
    ImGui::InputText("RawAccel Settings File", &shown);
    ImGui::EndDisabled();
}

void sensitivity_row(GuiApp& app, bool has_error) {
    // An entry exists only after a successful read of this path. Without one, no slider is drawn.
    auto it = app.sensitivities.find(selected_profile_path(app));
    if (it == app.sensitivities.end()) return;
    const double min = 0, max = 5;
    ImGui::SetNextItemWidth(px(240));
    // The slider edits the map value in place. AlwaysClamp keeps typed values between 0 and 5.
    ImGui::SliderScalar("Sensitivity", ImGuiDataType_Double, &it->second, &min, &max, "%.3f",
                        ImGuiSliderFlags_AlwaysClamp);
    // While app.profile_error is set, the button is hidden. A slider can still show from an
    // earlier successful read of the same path.
    if (has_error) return;
    if (ImGui::Button("Edit in RawAccel")) start_edit_in_rawaccel(app);
}

void trigger_row(GuiApp& app, size_t index, const cfg::ProfileTrigger& trigger) {
    // The index scopes the row's widget ids, so rows with equal values do not clash.
    ImGui::PushID(static_cast<int>(index));
    cfg::ProfileTriggerKind kind = trigger.kind;
    ImGui::SetNextItemWidth(px(130));
    const std::string combo_id = "##trigger_kind_" + std::to_string(index);
    // trigger is an element of the editor's copy, so changes are written back through set_trigger
    // by index.
    if (enum_combo(combo_id.c_str(), &kind, cfg::all_trigger_kinds)) set_trigger(app, index, {kind, trigger.value});
    ImGui::SameLine();
    std::string value = trigger.value;
    ImGui::SetNextItemWidth(px(260));
    ImGui::InputText("##trigger_value", &value);
    if (value != trigger.value) set_trigger(app, index, {trigger.kind, std::move(value)});
    ImGui::SameLine();
    // Removal changes only app.config. profile_editor's loop walks its own copy, so the remaining
    // rows of this frame still draw.
    if (ImGui::Button("x##remove_trigger")) remove_trigger(app, index);
    ImGui::PopID();
}

void profile_editor(GuiApp& app) {
    // A copy, because the editor's calls may change app.config.profiles while it is being drawn.
    const cfg::Profile shown = profile_or_default(app, app.selected_profile_id);
    const bool is_default = shown.id == kDefaultProfileId;

    std::string name = shown.name;
    // The built-in default's name is read-only.
    begin_enabled(!is_default);
    ImGui::SetNextItemWidth(px(240));
    ImGui::InputText("Profile Name", &name);
    ImGui::EndDisabled();
    // The typed name goes straight into the stored profile. For the default, stored is null and
    // the text is dropped.
    if (cfg::Profile* stored = selected_stored_profile(app); stored && name != stored->name) stored->name = name;

    settings_file_row(app, is_default);
    if (app.profile_error) red_text(*app.profile_error);
    sensitivity_row(app, app.profile_error.has_value());
    // The built-in default has no triggers section.
    if (is_default) return;

    ImGui::Dummy(ImVec2(0, px(8)));
    heading("Triggers");
    ImGui::SameLine(0, px(8));
    text("Use * to match any character(s).");
    if (shown.triggers.empty()) red_text("At least one trigger is required for this profile to activate.");
    for (size_t i = 0; i < shown.triggers.size(); ++i) trigger_row(app, i, shown.triggers[i]);
    if (ImGui::Button("<Add>")) add_trigger(app);
}

}  // namespace

void profile_panel(GuiApp& app, float filled, float status_bar_estimate) {
    const float window_height = app.window_rect.max_y - app.window_rect.min_y;
    // The row reaches down to the status bar; never further than the panel's own room, which
    // would only add a scroll bar for nothing.
    const float row_height = std::min(px(window_height) - filled - px(36) - status_bar_estimate,
                                      ImGui::GetContentRegionAvail().y);
    const float top = ImGui::GetCursorPosY();

    // The height is never below one frame height, so a negative or tiny computed room still leaves
    // the list visible.
    ImGui::BeginChild("##profile_list", ImVec2(0, std::max(row_height, ImGui::GetFrameHeight())),
                      ImGuiChildFlags_AutoResizeX);
    ImGui::Dummy(ImVec2(px(100), 0));
    profile_list(app);
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginGroup();
    profile_list_buttons(app);
    ImGui::EndGroup();
    ImGui::SameLine(0, px(8));
    ImGui::BeginGroup();
    profile_editor(app);
    ImGui::EndGroup();

    // When the tallest column ended above row_height, the row is padded, so whatever follows
    // starts at the same height.
    if (ImGui::GetCursorPosY() < top + row_height) ImGui::Dummy(ImVec2(0, top + row_height - ImGui::GetCursorPosY()));
}
