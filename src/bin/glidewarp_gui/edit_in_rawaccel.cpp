/*
 * Lets RawAccel's settings program edit a profile through a temporary copy. The task copies the
 * profile file into a fresh folder under the temp directory and starts rawaccel.exe with that
 * folder. After the program exits, the task copies the file back, removes the folder and sends
 * Reload so the UI re-reads the profile.
 */
#include "edit_in_rawaccel.h"

#include "gui_app.h"
#include "os.h"
#include "profile_ops.h"
#include "ulid.h"
#include "util.h"
#include "winpath.h"

void start_edit_in_rawaccel(GuiApp& app) {
    // The selected profile's path is taken at the click, so changing the selection later does not
    // redirect the task.
    app.platform->spawn_task([links = app.links, dir = app.config.rawaccel_dir, path = selected_profile_path(app)] {
        edit_in_rawaccel(links, dir, path);
    });
}

void edit_in_rawaccel(const UiLinks& links, const std::string& rawaccel_dir, const std::string& profile_path) {
    GuiPlatform& platform = *links.platform;
    // A new ULID per run gives each edit its own folder, for example <temp>/glidewarp/edit-<ulid>.
    const std::filesystem::path dir =
        os::to_path(platform.temp_dir()) / "glidewarp" / ("edit-" + ulid::to_text(ulid::generate()));
    util::debug(kTarget, "edit_in_rawaccel", {util::field("dir", os::path_text(dir))});
    (void)os::create_dirs(dir);

    const std::filesystem::path copy = dir / "settings.json";
    const std::filesystem::path profile_file = os::to_path(profile_path);
    // A missing profile file leaves RawAccel's program to start without one; a file that is
    // there but cannot be copied must not be replaced by whatever the program leaves behind.
    if (auto copied = os::copy_file(profile_file, copy); !copied && !copied.error().not_found) {
        util::debug(kTarget, "edit_in_rawaccel: failed to copy the settings file", {util::field("err", copied.error().text)});
        (void)os::remove_tree(dir);
        return;
    }

    auto child = platform.start_program(winpath::join(rawaccel_dir, "rawaccel.exe"), os::path_text(dir));
    if (!child) {
        util::debug(kTarget, "edit_in_rawaccel: failed to spawn", {util::field_raw("err", child.error().debug())});
        (void)os::remove_tree(dir);
        return;
    }
    util::debug(kTarget, "edit_in_rawaccel: spawned, wait for exit");
    (*child)->wait();
    util::debug(kTarget, "edit_in_rawaccel: exited, copy file back and reload");
    (void)os::copy_file(copy, profile_file);
    (void)os::remove_tree(dir);

    links.events_tx.send(Reload{});
    platform.request_repaint();
}
