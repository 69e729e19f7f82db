#pragma once
// The content of the two dialogs that serve the profile list: "Add Profile", which copies an
// existing profile's settings file for a new profile, and "Confirm Delete".
struct GuiApp;

void add_profile_dialog(GuiApp& app);
void confirm_delete_dialog(GuiApp& app);

// The OK action: copies the source's settings file beside it under the new name and appends
// the profile; a failed copy keeps the dialog open with the reason and appends nothing.
void add_profile(GuiApp& app);
