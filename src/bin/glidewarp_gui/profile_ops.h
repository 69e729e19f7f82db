#pragma once
// The editing operations on the record: look-ups, the selection, reordering and deleting
// profiles, triggers, the add-profile dialog's inputs, unsaved changes, save and revert.
// Main thread only; none fails: failures are logged or kept in `profile_error`.
#include <cstddef>
#include <string>
#include <string_view>

#include "cfg.h"

struct GuiApp;

// The stored profile with that id, else the built-in "Default".
cfg::Profile profile_or_default(const GuiApp& app, std::string_view id);
std::string selected_profile_path(const GuiApp& app);
std::string active_profile_path(const GuiApp& app);
// Null while the built-in profile (or an id no longer stored) is selected.
cfg::Profile* selected_stored_profile(GuiApp& app);
const cfg::Profile* selected_stored_profile(const GuiApp& app);

bool can_move_selected_up(const GuiApp& app);
bool can_move_selected_down(const GuiApp& app);

// Selects the profile and reads its settings file's sensitivity into both maps.
void select_profile(GuiApp& app, std::string id);
void reselect_profile(GuiApp& app);
void delete_selected_profile(GuiApp& app);
void move_selected_profile_up(GuiApp& app);
void move_selected_profile_down(GuiApp& app);

void add_trigger(GuiApp& app);
void set_trigger(GuiApp& app, size_t index, cfg::ProfileTrigger trigger);
void remove_trigger(GuiApp& app, size_t index);

void open_add_profile_dialog(GuiApp& app);

bool has_unsaved_changes(const GuiApp& app);
// Writes the configuration file (always), then each changed sensitivity, stopping at the
// first failure so that what is not written stays unsaved.
void save(GuiApp& app);
// Back to the saved state.
void revert(GuiApp& app);
