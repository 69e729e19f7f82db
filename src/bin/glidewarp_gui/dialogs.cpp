/*
 * Draws the Add Profile and Confirm Delete dialogs each frame with ImGui and carries out their
 * actions on the GuiApp. All dialog state lives in GuiApp fields: the new profile's name, id and
 * copy source, the error text and the open flags. Each frame reads and writes those fields
 * directly. Enter and Escape are consumed as keys, so they act like the OK/Yes and Cancel/No
 * buttons.
 */
#include "dialogs.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include "gui_app.h"
#include "os.h"
#include "profile_file_name.h"
#include "profile_ops.h"
#include "shortcuts.h"
#include "ui_look.h"
#include "widgets.h"

namespace {

void profile_name_input(GuiApp& app) {
    // Focus is requested once, in the frame the flag is set. Clearing the flag lets later frames
    // leave focus where the user puts it.
    if (app.add_profile_focus) {
        ImGui::SetKeyboardFocusHere();
        app.add_profile_focus = false;
    }
    ImGui::SetNextItemWidth(px(240));
    ImGui::InputText("Profile Name", &app.new_profile_name);
}

void copy_from_combo(GuiApp& app) {
    // A copy of the profile list with Default appended, so Default can serve as a copy source
    // without being added to the configuration.
    std::vector<cfg::Profile> entries = app.config.profiles;
    entries.push_back(*cfg::default_profile());
    ImGui::SetNextItemWidth(px(240));
    if (ImGui::BeginCombo("Copy From##add_profile_copy_from", profile_or_default(app, app.new_profile_copy_from).name.c_str())) {
        for (const auto& profile : entries) {
            // A per-profile ID keeps two profiles with the same name from colliding as ImGui
            // selectables.
            ImGui::PushID(profile.id.c_str());
            if (ImGui::Selectable(profile.name.c_str(), profile.id == app.new_profile_copy_from))
                app.new_profile_copy_from = profile.id;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
}

bool consume_enter() { return consume_plain_key(ImGuiKey_Enter) || consume_plain_key(ImGuiKey_KeypadEnter); }

}  // namespace

void add_profile(GuiApp& app) {
    const cfg::Profile source = profile_or_default(app, app.new_profile_copy_from);
    const std::string source_path = cfg::profile_file_path(app.config, source);
    // The new file lies in the source file's folder and is named from the new profile's name and
    // id.
    const std::string destination =
        sibling_path(source_path, new_profile_file_name(app.new_profile_name, app.new_profile_id));
    // This check runs before the copy, so nothing is written when the destination would leave the
    // source's folder.
    if (!stays_in_folder(source_path, destination)) {
        app.add_profile_error = "The new settings file would not lie beside " + source_path;
        return;
    }
    if (auto copied = os::copy_file(os::to_path(source_path), os::to_path(destination)); !copied) {
        app.add_profile_error = "Failed to copy " + source_path + ": " + copied.error().text;
        return;
    }
    app.add_profile_error.reset();
    // The new profile takes a copy of the source's triggers and is appended after every existing
    // profile.
    app.config.profiles.push_back(cfg::Profile{app.new_profile_id, app.new_profile_name, destination, source.triggers});
    select_profile(app, app.new_profile_id);
    app.add_profile_open = false;
}

void add_profile_dialog(GuiApp& app) {
    profile_name_input(app);
    copy_from_combo(app);
    bool cancel = consume_plain_key(ImGuiKey_Escape);
    // Enter is read before the buttons are drawn, so it counts like a click on OK.
    bool ok = consume_enter();
    middle_buttons(ui_look().size24, "Cancel", &cancel, "OK", &ok);
    if (app.add_profile_error) red_text(*app.add_profile_error);
    if (cancel) app.add_profile_open = false;
    if (ok || consume_enter()) add_profile(app);
}

void confirm_delete_dialog(GuiApp& app) {
    text("Are you sure you want to delete this profile?");
    text("You can hold shift to skip this dialog.");
    bool no = consume_plain_key(ImGuiKey_Escape);
    bool yes = consume_enter();
    middle_buttons(ui_look().size24, "No", &no, "Yes", &yes);
    if (no) app.confirm_delete_open = false;
    if (yes) {
        // The dialog closes before the deletion, so it is closed whatever delete_selected_profile
        // does.
        app.confirm_delete_open = false;
        delete_selected_profile(app);
    }
}
