#include "edit_in_rawaccel.h"

#include "gui_app.h"
#include "os.h"
#include "profile_ops.h"
#include "ulid.h"
#include "util.h"
#include "winpath.h"

void start_edit_in_rawaccel(GuiApp& app) {
    app.platform->spawn_task([links = app.links, dir = app.config.rawaccel_dir, path = selected_profile_path(app)] {
        edit_in_rawaccel(links, dir, path);
    });
}

void edit_in_rawaccel(const UiLinks& links, const std::string& rawaccel_dir, const std::string& profile_path) {
    GuiPlatform& platform = *links.platform;
    const std::string dir = winpath::join(winpath::join(platform.temp_dir(), "glidewarp"), "edit-" + ulid::to_text(ulid::generate()));
    util::debug(kTarget, "edit_in_rawaccel", {util::field("dir", dir)});
    (void)os::create_dirs(os::to_path(dir));

    const auto copy = os::to_path(winpath::join(dir, "settings.json"));
    const auto profile_file = os::to_path(profile_path);
    // A missing profile file leaves RawAccel's program to start without one; a file that is
    // there but cannot be copied must not be replaced by whatever the program leaves behind.
    if (auto copied = os::copy_file(profile_file, copy); !copied && !copied.error().not_found) {
        util::debug(kTarget, "edit_in_rawaccel: failed to copy the settings file", {util::field("err", copied.error().text)});
        (void)os::remove_tree(os::to_path(dir));
        return;
    }

    auto child = platform.start_program(winpath::join(rawaccel_dir, "rawaccel.exe"), dir);
    if (!child) {
        util::debug(kTarget, "edit_in_rawaccel: failed to spawn", {util::field_raw("err", child.error().debug())});
        (void)os::remove_tree(os::to_path(dir));
        return;
    }
    util::debug(kTarget, "edit_in_rawaccel: spawned, wait for exit");
    (*child)->wait();
    util::debug(kTarget, "edit_in_rawaccel: exited, copy file back and reload");
    (void)os::copy_file(copy, profile_file);
    (void)os::remove_tree(os::to_path(dir));

    links.events_tx.send(Reload{});
    platform.request_repaint();
}
