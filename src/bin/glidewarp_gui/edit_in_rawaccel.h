#pragma once
// "Edit in RawAccel": RawAccel's own settings program works on a copy of the selected
// profile's settings file; when it ends, the copy goes back and the UI re-reads the profile.
#include <string>

#include "ui_event.h"

struct GuiApp;

// Starts the task with the edited configuration's RawAccel folder and the selected profile's
// settings file; nothing waits for it.
void start_edit_in_rawaccel(GuiApp& app);

// Each run works in a fresh folder of its own under the user's temporary folder, so two runs
// at once never copy one profile's file over another's.
void edit_in_rawaccel(const UiLinks& links, const std::string& rawaccel_dir, const std::string& profile_path);
