/*
 * Edits the profile part of GuiApp. app.config and app.sensitivities are changed in place, and
 * app.saved_config and app.saved_sensitivities hold the last saved state that has_unsaved_changes,
 * save and revert compare against. The selection is only an id in app.selected_profile_id. Each
 * function finds the stored profile again by that id, so no pointer or iterator is kept from one
 * call to the next. Selecting reads the profile file's sensitivity into both maps, keyed by path,
 * or stores the failure text in app.profile_error.
 */
#include "profile_ops.h"

#include <algorithm>
#include <utility>

#include "gui_app.h"
#include "settings_file.h"
#include "number_text.h"
#include "ulid.h"
#include "util.h"

namespace {

// A linear search by id. It returns end() for the built-in id and for an id that is no longer
// stored.
std::vector<cfg::Profile>::iterator find_stored(GuiApp& app, std::string_view id) {
    return std::find_if(app.config.profiles.begin(), app.config.profiles.end(),
                        [&](const cfg::Profile& p) { return p.id == id; });
}

bool name_taken(const GuiApp& app, std::string_view name) {
    return std::any_of(app.config.profiles.begin(), app.config.profiles.end(),
                       [&](const cfg::Profile& p) { return p.name == name; });
}

std::string profile_path(const GuiApp& app, std::string_view id) {
    // The built-in default resolves through the same cfg::profile_file_path as the stored
    // profiles.
    return cfg::profile_file_path(app.config, profile_or_default(app, id));
}

}  // namespace

cfg::Profile profile_or_default(const GuiApp& app, std::string_view id) {
    for (const auto& p : app.config.profiles)
        if (p.id == id) return p;
    // Returns a copy, so changes to the result never reach app.config.
    return *cfg::default_profile();
}

std::string selected_profile_path(const GuiApp& app) { return profile_path(app, app.selected_profile_id); }

std::string active_profile_path(const GuiApp& app) { return profile_path(app, app.active_profile_id); }

cfg::Profile* selected_stored_profile(GuiApp& app) {
    auto it = find_stored(app, app.selected_profile_id);
    return it == app.config.profiles.end() ? nullptr : &*it;
}

const cfg::Profile* selected_stored_profile(const GuiApp& app) {
    // The const_cast only reuses the non-const look-up; the pointer comes back as const.
    return selected_stored_profile(const_cast<GuiApp&>(app));
}

bool can_move_selected_up(const GuiApp& app) {
    const cfg::Profile* p = selected_stored_profile(app);
    // False for the first stored profile, and so also whenever only one profile is stored.
    return p && app.config.profiles.size() > 1 && p != &app.config.profiles.front();
}

bool can_move_selected_down(const GuiApp& app) {
    const cfg::Profile* p = selected_stored_profile(app);
    // False for the last stored profile and while no stored profile is selected.
    return p && p != &app.config.profiles.back();
}

void select_profile(GuiApp& app, std::string id) {
    app.selected_profile_id = std::move(id);
    const std::string path = selected_profile_path(app);
    // The error is cleared before the read, so an old message never outlives a change of
    // selection. When the read fails, the maps keep whatever they already held for this path.
    app.profile_error.reset();
    auto sensitivity = read_sensitivity(path);
    if (!sensitivity) {
        app.profile_error = sensitivity.error().message();
        return;
    }
    // Both maps get the file's current value, so this path counts as unchanged. Any unsaved edit
    // already in app.sensitivities for this path is overwritten.
    app.saved_sensitivities.insert_or_assign(path, *sensitivity);
    app.sensitivities.insert_or_assign(path, *sensitivity);
}

// Reads the selected profile's file again, for example after its path changed. An id that is no
// longer stored falls back to the default profile's id.
void reselect_profile(GuiApp& app) { select_profile(app, profile_or_default(app, app.selected_profile_id).id); }

void delete_selected_profile(GuiApp& app) {
    auto it = find_stored(app, app.selected_profile_id);
    if (it == app.config.profiles.end()) return;
    // erase returns the element after the removed one, and that element becomes the selection.
    // Deleting the last stored profile selects the built-in default.
    it = app.config.profiles.erase(it);
    select_profile(app, it != app.config.profiles.end() ? it->id : std::string(kDefaultProfileId));
}

void move_selected_profile_up(GuiApp& app) {
    if (!can_move_selected_up(app)) return;
    auto it = find_stored(app, app.selected_profile_id);
    // Stepping back one is in range because can_move_selected_up showed that the profile is stored
    // and is not first.
    std::iter_swap(it - 1, it);
}

void move_selected_profile_down(GuiApp& app) {
    if (!can_move_selected_down(app)) return;
    auto it = find_stored(app, app.selected_profile_id);
    // Stepping forward one is in range because can_move_selected_down showed that the profile is
    // not last.
    std::iter_swap(it, it + 1);
}

void add_trigger(GuiApp& app) {
    // Nothing happens while the default is selected. A new trigger starts as an empty binary-name
    // pattern.
    if (cfg::Profile* p = selected_stored_profile(app))
        p->triggers.push_back(cfg::ProfileTrigger{cfg::ProfileTriggerKind::BinaryName, ""});
}

void set_trigger(GuiApp& app, size_t index, cfg::ProfileTrigger trigger) {
    cfg::Profile* p = selected_stored_profile(app);
    // An out-of-range index and the built-in profile are ignored without any message.
    if (p && index < p->triggers.size()) p->triggers[index] = std::move(trigger);
}

void remove_trigger(GuiApp& app, size_t index) {
    cfg::Profile* p = selected_stored_profile(app);
    if (p && index < p->triggers.size()) p->triggers.erase(p->triggers.begin() + static_cast<ptrdiff_t>(index));
}

void open_add_profile_dialog(GuiApp& app) {
    app.add_profile_open = true;
    std::string name = "New Profile";
    // Tries "New Profile", then "New Profile 1", "New Profile 2" and so on, until no stored
    // profile has that name.
    for (uint32_t n = 1; name_taken(app, name); ++n) name = "New Profile " + std::to_string(n);
    app.new_profile_name = std::move(name);
    // Each opening of the dialog gets a newly generated ULID as the id.
    app.new_profile_id = ulid::to_text(ulid::generate());
    app.new_profile_copy_from = kDefaultProfileId;
    app.add_profile_error.reset();
    app.add_profile_focus = true;
}

bool has_unsaved_changes(const GuiApp& app) {
    // Sensitivity keys compare through PathKeyLess, so two spellings of the same path count as one
    // key.
    return app.config != app.saved_config || !same_sensitivities(app.sensitivities, app.saved_sensitivities);
}

void save(GuiApp& app) {
    // When the config file fails, nothing is marked saved and no sensitivity is written.
    if (auto saved = cfg::save(app.config); !saved) {
        util::error(kTarget, "failed to save config", {util::field_raw("err", saved.error().debug())});
        return;
    }
    app.saved_config = app.config;
    // Only paths that are new or whose value differs from the saved map are written. Each write
    // rewrites that settings file.
    for (const auto& [path, value] : app.sensitivities) {
        auto saved_value = app.saved_sensitivities.find(path);
        if (saved_value != app.saved_sensitivities.end() && saved_value->second == value) continue;
        util::debug(kTarget, "save", {util::field("path", path), util::field_raw("value", display_number(value))});
        if (auto written = write_sensitivity(path, value); !written) {
            util::error(kTarget, "failed to save sensitivities", {util::field_raw("err", written.error().debug())});
            // Returning here leaves saved_sensitivities as it was. Values written before the
            // failure therefore still count as unsaved and are written again by the next save.
            return;
        }
    }
    app.saved_sensitivities = app.sensitivities;
}

void revert(GuiApp& app) {
    app.config = app.saved_config;
    app.sensitivities = app.saved_sensitivities;
    // A profile that existed only unsaved disappears on revert, so the selection falls back to the
    // default and reads that profile's file.
    if (!selected_stored_profile(app)) select_profile(app, kDefaultProfileId);
}
