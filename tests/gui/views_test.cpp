// The GUI's views headless, driven as a person would: clicks, typing and key presses, with the
// enabled state of every widget read from the frame in which it was drawn.
#include <gtest/gtest.h>

#include "dialogs.h"
#include "gui_harness.h"
#include "log_capture.h"
#include "profile_ops.h"
#include "toolbar_status.h"

using cfg::Profile;
using cfg::ProfileTrigger;
using cfg::ProfileTriggerKind;
using testing_support::LogCapture;

namespace {

// h.click, h.frame and h.press run the app's own draw through the harness's driver, so the states
// read after a click are those of the click's own frame.
class Views : public ::testing::Test {
protected:
    LogCapture& log = LogCapture::get();
    GuiHarness h;
    GuiApp& app() { return *h.app; }

    // Two frames after starting let windows and layout settle before the first query.
    void start(std::vector<Profile> profiles) {
        h.start_with(std::move(profiles));
        h.frames(2);
    }

    // Writes id.json through the harness first, so the profile's file exists when the app reads
    // it.
    Profile stored(std::string id, std::string name, std::vector<ProfileTrigger> triggers = {}) {
        h.write_settings(id + ".json", 1000);
        return Profile{id, std::move(name), h.settings_path(id + ".json"), std::move(triggers)};
    }

    // Opens a combo box and clicks an entry of its drop-down, once the drop-down has found
    // its place (a popup shows from its second frame on).
    void pick(std::string_view combo, std::string_view entry, int occurrence = 0) {
        h.click(combo);
        h.frames(2);
        // occurrence picks among entries with the same label.
        h.click(entry, 0, occurrence);
    }

    // Profile names in config order, used to check reordering and deletion.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& p : app().config.profiles) out.push_back(p.name);
        return out;
    }
};

// The kind box is greyed until the box is ticked; the click's frame already draws it enabled, and
// unticking greys it again but keeps Running as the stored kind, which counts as an unsaved
// change.
TEST_F(Views, ticking_disable_when_enables_the_kind_box_in_the_same_frame_and_unticking_keeps_its_kind) {
    start({});
    EXPECT_TRUE(h.ui.disabled("##disable_when_glidewarp_gui_is_kind"));
    h.click("Disable when GlideWarp GUI is");
    EXPECT_TRUE(app().config.disable_when_glidewarp_gui_is);
    EXPECT_FALSE(h.ui.disabled("##disable_when_glidewarp_gui_is_kind"));
    pick("##disable_when_glidewarp_gui_is_kind", "Running");
    EXPECT_EQ(app().config.disable_when_glidewarp_gui_is_kind, cfg::RunningKind::Running);
    h.click("Disable when GlideWarp GUI is");
    EXPECT_TRUE(h.ui.disabled("##disable_when_glidewarp_gui_is_kind"));
    EXPECT_EQ(app().config.disable_when_glidewarp_gui_is_kind, cfg::RunningKind::Running);
    EXPECT_TRUE(has_unsaved_changes(app()));
}

// Reset restores the saved config within its click's frame, so Save is already drawn disabled
// there; Ctrl+R and Ctrl+Alt+S still act while both buttons are disabled, the first undoing a
// change made directly, the second writing the removed config file again.
TEST_F(Views, reset_disables_save_in_the_same_frame_and_shortcuts_work_with_both_disabled) {
    start({});
    EXPECT_TRUE(h.ui.disabled("Reset"));
    EXPECT_TRUE(h.ui.disabled("Save"));
    h.click("Start Minimized (to Tray)");
    h.frame();
    EXPECT_FALSE(h.ui.disabled("Save"));
    h.click("Reset");
    EXPECT_FALSE(app().config.start_minimized);
    EXPECT_TRUE(h.ui.disabled("Save"));

    app().config.experimental = true;
    h.press(ImGuiMod_Ctrl | ImGuiKey_R);
    EXPECT_FALSE(app().config.experimental);
    std::filesystem::remove(cfg::config_file_path());
    h.press(ImGuiMod_Ctrl | ImGuiMod_Alt | ImGuiKey_S);
    EXPECT_TRUE(std::filesystem::exists(cfg::config_file_path()));
}

TEST_F(Views, the_list_buttons_follow_the_selection_and_the_list_ends) {
    start({stored("A", "Alpha"), stored("B", "Beta")});
    struct Case {
        const char* click;
        bool up, down, del;
    };
    // The first profile can only move down, the last only up, and Default can neither move nor be
    // deleted; adding is always allowed.
    for (const Case& c : {Case{"Alpha", false, true, true}, Case{"Beta", true, false, true},
                          Case{"Default", false, false, false}}) {
        h.click(c.click);
        h.frame();
        // Whatever was clicked, the selected id resolves to an existing profile, Default included.
        EXPECT_EQ(app().selected_profile_id, profile_or_default(app(), app().selected_profile_id).id);
        EXPECT_EQ(h.ui.disabled("^"), !c.up) << c.click;
        EXPECT_EQ(h.ui.disabled("v"), !c.down) << c.click;
        EXPECT_EQ(h.ui.disabled("x##delete_profile"), !c.del) << c.click;
        EXPECT_FALSE(h.ui.disabled("+"));
    }
    h.click("Beta");
    h.frame();
    EXPECT_TRUE(h.ui.disabled("v"));
    h.click("^");
    EXPECT_EQ(names(), (std::vector<std::string>{"Beta", "Alpha"}));
    EXPECT_FALSE(h.ui.disabled("v"));  // drawn after the click, in the same frame: Beta is first now
}

// Plain x only opens the confirmation, and No closes it with both profiles kept; with Shift held
// the selected profile goes at once and the selection moves to the one left.
TEST_F(Views, x_asks_first_and_shift_x_deletes_at_once) {
    start({stored("A", "Alpha"), stored("B", "Beta")});
    h.click("Alpha");
    h.click("x##delete_profile");
    EXPECT_TRUE(app().confirm_delete_open);
    EXPECT_EQ(names().size(), 2u);
    // The confirmation popup is drawn from its second frame on, so No can only be clicked after
    // these frames.
    h.frames(2);
    h.click("No");
    EXPECT_FALSE(app().confirm_delete_open);
    EXPECT_EQ(names().size(), 2u);

    h.click("x##delete_profile", ImGuiMod_Shift);
    EXPECT_EQ(names(), (std::vector<std::string>{"Beta"}));
    EXPECT_EQ(app().selected_profile_id, "B");
    EXPECT_FALSE(app().confirm_delete_open);
}

// The active profile's label gains " [Active]" only while connected; since the label itself
// changes, the plain label is what exists once disconnected.
TEST_F(Views, the_active_mark_shows_only_while_connected) {
    start({stored("A", "Alpha")});
    app().active_profile_id = "A";
    h.frame();
    EXPECT_FALSE(h.ui.exists("Alpha [Active]"));
    h.connected(true);
    h.frame();
    EXPECT_TRUE(h.ui.exists("Alpha [Active]"));
    h.connected(false);
    h.frame();
    EXPECT_TRUE(h.ui.exists("Alpha"));
    EXPECT_FALSE(h.ui.exists("Alpha [Active]"));
}

// Changing the second row's kind leaves its value and the first row untouched; the second value
// field is then clicked into, and each typed character is stored once its frames run: "x" becomes
// "xy", then "xyz".
TEST_F(Views, the_kind_box_changes_only_the_kind_and_typing_edits_the_value_per_keystroke) {
    start({stored("A", "Alpha", {{ProfileTriggerKind::BinaryName, "game.exe"}, {ProfileTriggerKind::BinaryName, "x"}})});
    h.click("Alpha");
    h.frames(2);
    pick("##trigger_kind_1", "Window Title");
    const auto& triggers = app().config.profiles[0].triggers;
    EXPECT_EQ(triggers[0], (ProfileTrigger{ProfileTriggerKind::BinaryName, "game.exe"}));
    EXPECT_EQ(triggers[1], (ProfileTrigger{ProfileTriggerKind::WindowTitle, "x"}));

    // The third argument picks the second "##trigger_value" field, the row at index 1.
    h.click("##trigger_value", 0, 1);
    h.type("y");
    EXPECT_EQ(app().config.profiles[0].triggers[1].value, "xy");
    h.type("z");
    EXPECT_EQ(app().config.profiles[0].triggers[1].value, "xyz");
}

// A stored profile with no triggers shows the hint; <Add> appends an empty Binary Name trigger,
// and the next frame no longer shows the hint.
TEST_F(Views, a_profile_without_triggers_asks_for_one_and_add_makes_a_binary_name_row) {
    start({stored("A", "Alpha")});
    h.click("Alpha");
    h.frame();
    EXPECT_TRUE(h.ui.shows_text("At least one trigger is required for this profile to activate."));
    h.click("<Add>");
    h.frame();
    EXPECT_FALSE(h.ui.shows_text("At least one trigger is required"));
    EXPECT_EQ(app().config.profiles[0].triggers, (std::vector<ProfileTrigger>{{ProfileTriggerKind::BinaryName, ""}}));
    EXPECT_TRUE(h.ui.shows_text("Binary Name"));
}

// Default's name field is greyed and its file is shown as settings.json, with no Triggers section
// or <Add> button.
TEST_F(Views, the_built_in_profile_has_a_greyed_name_and_no_triggers_section) {
    start({});
    EXPECT_TRUE(h.ui.disabled("Profile Name"));
    EXPECT_TRUE(h.ui.shows_text("settings.json"));
    EXPECT_FALSE(h.ui.shows_text("Triggers"));
    EXPECT_FALSE(h.ui.exists("<Add>"));
}

// Ctrl+N opens the add dialog with the keyboard on the name field and Enter confirms; the new file
// is named from the typed name and the new id, the new profile copies Default, so it has no
// triggers, and becomes selected.
TEST_F(Views, ctrl_n_a_typed_name_and_enter_add_a_profile_without_the_mouse) {
    start({stored("G", "Game", {{ProfileTriggerKind::WindowTitle, "Game*"}})});
    h.press(ImGuiMod_Ctrl | ImGuiKey_N);
    h.frames(2);
    ASSERT_TRUE(app().add_profile_open);
    h.type("Racing");
    h.press(ImGuiKey_Enter);
    // On failure the message shows the dialog's error, when there is one.
    ASSERT_FALSE(app().add_profile_open) << (app().add_profile_error ? *app().add_profile_error : "");
    ASSERT_EQ(names(), (std::vector<std::string>{"Game", "Racing"}));
    const Profile& added = app().config.profiles[1];
    EXPECT_EQ(added.file, h.settings_path("Racing-" + added.id + ".json"));
    EXPECT_TRUE(std::filesystem::exists(os::to_path(added.file)));
    EXPECT_TRUE(added.triggers.empty());  // copied from "Default"
    EXPECT_EQ(app().selected_profile_id, added.id);
}

// Copying from a stored profile copies its triggers; once that profile's settings file is removed,
// OK fails, the dialog stays open showing the error, and no profile is added.
TEST_F(Views, copy_from_a_stored_profile_takes_its_triggers_and_a_failed_copy_keeps_the_dialog_open) {
    start({stored("G", "Game", {{ProfileTriggerKind::WindowTitle, "Game*"}, {ProfileTriggerKind::BinaryName, "g.exe"}})});
    h.click("+");
    h.frames(2);
    pick("Copy From##add_profile_copy_from", "Game");  // the drop-down comes before the list in a frame
    EXPECT_EQ(app().new_profile_copy_from, "G");
    h.click("OK");
    ASSERT_EQ(app().config.profiles.size(), 2u);
    EXPECT_EQ(app().config.profiles[1].triggers, app().config.profiles[0].triggers);

    std::filesystem::remove(h.home.scratch() / "G.json");
    h.click("+");
    h.frames(2);
    // The source is set directly, without the drop-down, to the profile whose file is now gone.
    app().new_profile_copy_from = "G";
    h.click("OK");
    h.frame();
    EXPECT_TRUE(app().add_profile_open);
    EXPECT_EQ(app().config.profiles.size(), 2u);
    EXPECT_TRUE(h.ui.shows_text("Failed to copy"));
}

// Both dialogs open at once: each Escape closes only the topmost, the confirmation first, and
// nothing is deleted.
TEST_F(Views, escape_with_both_dialogs_open_closes_only_the_confirm_dialog) {
    start({stored("A", "Alpha")});
    h.click("Alpha");
    h.press(ImGuiMod_Ctrl | ImGuiKey_N);
    h.click("x##delete_profile");
    h.frames(2);
    ASSERT_TRUE(app().add_profile_open);
    ASSERT_TRUE(app().confirm_delete_open);
    h.press(ImGuiKey_Escape);
    EXPECT_FALSE(app().confirm_delete_open);
    EXPECT_TRUE(app().add_profile_open);
    h.press(ImGuiKey_Escape);
    EXPECT_FALSE(app().add_profile_open);
    EXPECT_EQ(names(), (std::vector<std::string>{"Alpha"}));
}

// The profile to delete is read when the deletion is confirmed, not when x was clicked: Alpha
// marked, Beta selected, Enter removes Beta.
TEST_F(Views, enter_in_the_confirm_dialog_deletes_the_profile_selected_at_that_moment) {
    start({stored("A", "Alpha"), stored("B", "Beta")});
    h.click("Alpha");
    h.click("x##delete_profile");
    h.click("Beta");
    h.press(ImGuiKey_Enter);
    EXPECT_FALSE(app().confirm_delete_open);
    EXPECT_EQ(names(), (std::vector<std::string>{"Alpha"}));
}

// Each case gets its own harness; an unsaved change plus a close request opens the quit dialog.
// Escape answers no, Enter yes, and both in one frame count as yes.
TEST_F(Views, the_unsaved_changes_dialog_takes_escape_as_no_and_enter_or_both_as_yes) {
    struct Case {
        std::vector<ImGuiKey> keys;
        bool closes;
    };
    for (const Case& c : {Case{{ImGuiKey_Escape}, false}, Case{{ImGuiKey_Enter}, true},
                          Case{{ImGuiKey_Escape, ImGuiKey_Enter}, true}}) {
        GuiHarness g;
        g.start_with({});
        g.app->config.start_minimized = true;
        g.close_requested = true;
        g.frames(2);
        ASSERT_TRUE(g.app->quit_dialog_open);
        if (c.keys.size() == 1)
            g.press(c.keys[0]);
        else
            g.ui.press_together(c.keys[0], c.keys[1], g.draw());
        EXPECT_FALSE(g.app->quit_dialog_open);
        EXPECT_EQ(g.app->close_confirmed, c.closes);
    }
}

// status_bar returns its row count, one row for being disconnected and one for an update offer, so
// the four cases give 0, 1, 1 and 2.
TEST_F(Views, the_status_bar_counts_its_rows) {
    start({});
    int rows = -1;
    auto draw_status = [&] {
        ImGui::Begin("status");
        rows = status_bar(app());
        ImGui::End();
    };
    struct Case {
        bool connected;
        std::optional<std::string> update;
        int rows;
    };
    for (const Case& c : {Case{true, std::nullopt, 0}, Case{false, std::nullopt, 1}, Case{true, "3.5.0", 1},
                          Case{false, "3.5.0", 2}}) {
        h.connected(c.connected);
        app().update_version = c.update;
        // Only the status bar is drawn, in its own window, through the driver directly rather than
        // the app's full view.
        h.ui.frame(draw_status);
        EXPECT_EQ(rows, c.rows);
    }
}

// Start launches the daemon once and is hidden until a full second passes on the fake clock: after
// 999 ms it is still hidden, after 1000 ms it shows again. The links open their pages through the
// platform, and the matcher opens at the left edge with the monitor's size.
TEST_F(Views, start_hides_itself_for_a_second_and_the_links_do_what_they_say) {
    start({});
    h.click("Start");
    EXPECT_EQ(h.platform.daemon_starts, 1);
    h.frame();
    EXPECT_FALSE(h.ui.exists("Start"));
    h.platform.clock += std::chrono::milliseconds(999);
    h.frame();
    EXPECT_FALSE(h.ui.exists("Start"));
    h.platform.clock += std::chrono::milliseconds(1);
    h.frame();
    EXPECT_TRUE(h.ui.exists("Start"));
    EXPECT_NE(log.take().find("glidewarp.exe spawn result"), std::string::npos);

    h.click("Visit Website");
    // Download only appears once an update version is known, so a frame is drawn before clicking
    // it.
    app().update_version = "3.5.0";
    h.frame();
    h.click("Download");
    ASSERT_EQ(h.platform.urls.size(), 2u);
    EXPECT_EQ(h.platform.urls[0], "https://glidewarp.app/");
    EXPECT_EQ(h.platform.urls[1], "https://glidewarp.app/download/");
    h.click("Send Feedback");
    EXPECT_TRUE(app().feedback_open);
    h.platform.monitor = win::Rect{0, 0, 2560, 1440};
    app().matcher_window_pos[0] = 300;
    h.click("Open Sensitivity Matcher");
    EXPECT_TRUE(app().matcher_open);
    EXPECT_EQ(app().matcher_window_pos[0], 0);
    EXPECT_EQ(app().monitor_size, (std::pair<float, float>{2560, 1440}));
}

// For each driver state: whether a notice shows and which, whether the button exists and whether
// it is enabled; the error's cause text never shows.
TEST_F(Views, the_driver_notice_and_button_follow_the_driver_state) {
    start({});
    struct Case {
        DriverState state;
        const char* notice;  // nullptr: none
        const char* button;  // nullptr: none
        bool enabled;
    };
    const Case cases[] = {
        {DriverState::of(DriverState::Kind::NotInstalled), "The RawAccel Driver is not installed.", "Install RawAccel Driver", true},
        {DriverState::of(DriverState::Kind::Installing), "The RawAccel Driver is not installed.", "Installing...", false},
        {DriverState::of(DriverState::Kind::Success), nullptr, "Success!", false},
        {DriverState::failed(Error{{"unknown error", "cause"}}), "Failed to install the RawAccel Driver: unknown error", "Error!", false},
        {DriverState::of(DriverState::Kind::Installed), nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        app().driver_state = c.state;
        h.frame();
        EXPECT_EQ(h.ui.shows_text("RawAccel Driver is not installed") || h.ui.shows_text("Failed to install"), c.notice != nullptr);
        if (c.notice) EXPECT_TRUE(h.ui.shows_text(c.notice)) << c.notice;
        EXPECT_FALSE(h.ui.shows_text("cause"));
        if (c.button) {
            EXPECT_EQ(h.ui.disabled(c.button), !c.enabled) << c.button;
        } else {
            EXPECT_FALSE(h.ui.exists("Install RawAccel Driver"));
        }
    }
}

// The folder picker stores the chosen folder; the file picker opens in the configured folder,
// stores the chosen file and rereads its sensitivity in the click's frame (3000 written gives
// 3.0); a cancelled pick leaves the file as it was.
TEST_F(Views, browsing_picks_the_folder_and_the_settings_file_and_rereads_the_profile) {
    start({stored("A", "Alpha")});
    h.platform.folder_choice = "C:\\RawAccel";
    h.click("Browse##rawaccel_dir");
    EXPECT_EQ(app().config.rawaccel_dir, "C:\\RawAccel");
    EXPECT_EQ(h.platform.picks.back(), "folder .");

    app().config.rawaccel_dir = h.rawaccel_dir();
    h.click("Alpha");
    h.write_settings("other.json", 3000);
    h.platform.file_choice = h.settings_path("other.json");
    h.click("Browse##settings_file");
    EXPECT_EQ(app().config.profiles[0].file, h.settings_path("other.json"));
    EXPECT_EQ(app().sensitivities.at(h.settings_path("other.json")), 3.0);  // re-read in the same frame
    EXPECT_EQ(h.platform.picks.back(), "file " + h.rawaccel_dir());

    // An empty choice makes the fake picker act as cancelled.
    h.platform.file_choice.reset();
    h.click("Browse##settings_file");
    EXPECT_EQ(app().config.profiles[0].file, h.settings_path("other.json"));
}

}  // namespace
