// The GUI's editing operations on the record: names for new profiles, the selection after a
// delete, moves, triggers, unsaved changes, save and revert.
#include <gtest/gtest.h>

#include "gui_harness.h"
#include "log_capture.h"
#include "profile_ops.h"

using cfg::Profile;
using cfg::ProfileTrigger;
using cfg::ProfileTriggerKind;
using testing_support::LogCapture;

namespace {

Profile named(std::string id, std::string name, std::string file = "settings.json") {
    // A profile with the given id, name and settings file, and no triggers.
    return Profile{std::move(id), std::move(name), std::move(file), {}};
}

std::vector<std::string> ids(const GuiApp& app) {
    std::vector<std::string> out;
    for (const auto& p : app.config.profiles) out.push_back(p.id);
    return out;
}

class ProfileOps : public ::testing::Test {
protected:
    LogCapture& log = LogCapture::get();
    GuiHarness h;
    GuiApp& app() { return *h.app; }

    void start(std::vector<Profile> profiles) { h.start_with(std::move(profiles)); }
};

TEST_F(ProfileOps, the_add_dialog_proposes_the_first_free_new_profile_name) {
    struct Case {
        std::vector<std::string> taken;
        std::string proposed;
    };
    // The first name not taken in the order "New Profile", "New Profile 1", "New Profile 2" is
    // proposed, so a gap is filled. Names must match exactly: "Default" or a lone "New Profile 1"
    // leaves the plain name free.
    const Case cases[] = {
        {{}, "New Profile"},
        {{"Default"}, "New Profile"},
        {{"New Profile"}, "New Profile 1"},
        {{"New Profile", "New Profile 1"}, "New Profile 2"},
        {{"New Profile", "New Profile 2"}, "New Profile 1"},
        {{"New Profile 1"}, "New Profile"},
    };
    start({});
    for (const Case& c : cases) {
        app().config.profiles.clear();
        for (size_t i = 0; i < c.taken.size(); ++i) app().config.profiles.push_back(named("id" + std::to_string(i), c.taken[i]));
        open_add_profile_dialog(app());
        EXPECT_EQ(app().new_profile_name, c.proposed);
        // The new profile's id is always 26 characters long.
        EXPECT_EQ(app().new_profile_id.size(), 26u);
        EXPECT_EQ(app().new_profile_copy_from, "Default");
        EXPECT_TRUE(app().add_profile_open);
        EXPECT_TRUE(app().add_profile_focus);
    }
}

TEST_F(ProfileOps, deleting_selects_the_follower_or_default) {
    struct Case {
        std::string selected;
        std::vector<std::string> left;
        std::string now_selected;
    };
    // Deleting selects the following profile, and deleting the last falls back to "Default". The
    // built-in "Default" cannot be deleted, so the list stays whole.
    const Case cases[] = {
        {"A", {"B", "C"}, "B"},
        {"B", {"A", "C"}, "C"},
        {"C", {"A", "B"}, "Default"},
        {"Default", {"A", "B", "C"}, "Default"},
    };
    for (const Case& c : cases) {
        // A fresh harness per case, since each delete changes the list.
        GuiHarness fresh;
        fresh.start_with({named("A", "a"), named("B", "b"), named("C", "c")});
        select_profile(*fresh.app, c.selected);
        delete_selected_profile(*fresh.app);
        EXPECT_EQ(ids(*fresh.app), c.left) << c.selected;
        EXPECT_EQ(fresh.app->selected_profile_id, c.now_selected) << c.selected;
    }
}

TEST_F(ProfileOps, moves_swap_with_the_neighbour_and_respect_the_list_ends) {
    start({named("A", "a"), named("B", "b"), named("C", "c")});
    struct Case {
        std::string selected;
        bool up, down;
    };
    for (const Case& c : {Case{"A", false, true}, Case{"B", true, true}, Case{"C", true, false},
                          Case{"Default", false, false}}) {
        select_profile(app(), c.selected);
        EXPECT_EQ(can_move_selected_up(app()), c.up) << c.selected;
        EXPECT_EQ(can_move_selected_down(app()), c.down) << c.selected;
    }
    // B moved up gives B, A, C, and a second up at the top changes nothing. Two moves down give A,
    // B, C and then A, C, B. The selection stays on the moved profile throughout.
    select_profile(app(), "B");
    move_selected_profile_up(app());
    EXPECT_EQ(ids(app()), (std::vector<std::string>{"B", "A", "C"}));
    move_selected_profile_up(app());
    EXPECT_EQ(ids(app()), (std::vector<std::string>{"B", "A", "C"}));
    move_selected_profile_down(app());
    move_selected_profile_down(app());
    EXPECT_EQ(ids(app()), (std::vector<std::string>{"A", "C", "B"}));
    EXPECT_EQ(app().selected_profile_id, "B");
}

TEST_F(ProfileOps, a_single_profile_cannot_move) {
    start({named("A", "a")});
    select_profile(app(), "A");
    EXPECT_FALSE(can_move_selected_up(app()));
    EXPECT_FALSE(can_move_selected_down(app()));
}

TEST_F(ProfileOps, trigger_operations_act_on_the_selected_stored_profile_only) {
    start({named("A", "a")});
    select_profile(app(), "A");
    // Each add appends a BinaryName trigger with an empty pattern. The out-of-range indexes 5 and
    // 3 are ignored by set and remove.
    add_trigger(app());
    add_trigger(app());
    set_trigger(app(), 1, ProfileTrigger{ProfileTriggerKind::WindowTitle, "game*"});
    set_trigger(app(), 5, ProfileTrigger{ProfileTriggerKind::WindowTitle, "ignored"});
    const auto& triggers = app().config.profiles[0].triggers;
    ASSERT_EQ(triggers.size(), 2u);
    EXPECT_EQ(triggers[0], (ProfileTrigger{ProfileTriggerKind::BinaryName, ""}));
    EXPECT_EQ(triggers[1], (ProfileTrigger{ProfileTriggerKind::WindowTitle, "game*"}));
    remove_trigger(app(), 0);
    remove_trigger(app(), 3);
    EXPECT_EQ(app().config.profiles[0].triggers,
              (std::vector<ProfileTrigger>{{ProfileTriggerKind::WindowTitle, "game*"}}));

    // With "Default" selected, the trigger, delete and move operations must all leave the
    // configuration untouched.
    select_profile(app(), "Default");
    const cfg::Config before = app().config;
    add_trigger(app());
    set_trigger(app(), 0, ProfileTrigger{});
    remove_trigger(app(), 0);
    delete_selected_profile(app());
    move_selected_profile_up(app());
    EXPECT_EQ(app().config, before);
}

TEST_F(ProfileOps, selecting_again_discards_a_slider_edit_and_a_missing_file_keeps_the_maps) {
    h.write_settings("a.json", 1250);
    start({named("A", "a", "a.json"), named("M", "m", "missing.json")});
    select_profile(app(), "A");
    app().sensitivities[h.settings_path("a.json")] = 3.0;
    EXPECT_TRUE(has_unsaved_changes(app()));
    select_profile(app(), "Default");
    // Selecting again rereads the file (1250 DPI gives 1.25), discarding the slider's 3.0 and the
    // unsaved state.
    select_profile(app(), "A");
    EXPECT_EQ(app().sensitivities.at(h.settings_path("a.json")), 1.25);
    EXPECT_FALSE(has_unsaved_changes(app()));

    const SensitivityMap before = app().sensitivities;
    std::filesystem::remove(h.home.scratch() / "missing.json");
    // A missing file sets profile_error and leaves the maps as they were. Selecting a readable
    // profile clears the error again.
    select_profile(app(), "M");
    EXPECT_EQ(app().profile_error, "Error opening file");
    EXPECT_TRUE(same_sensitivities(app().sensitivities, before));
    select_profile(app(), "A");
    EXPECT_FALSE(app().profile_error);
}

TEST_F(ProfileOps, unsaved_changes_compare_by_value_and_nan_never_equals) {
    start({named("A", "a")});
    EXPECT_FALSE(has_unsaved_changes(app()));
    app().config.profiles[0].triggers.push_back({});
    EXPECT_TRUE(has_unsaved_changes(app()));
    app().config.profiles[0].triggers.clear();
    EXPECT_FALSE(has_unsaved_changes(app()));
    // NaN never equals itself, so equal NaNs still count as unsaved. A key present in only one map
    // also counts as a change.
    app().saved_sensitivities["x.json"] = std::nan("");
    app().sensitivities["x.json"] = std::nan("");
    EXPECT_TRUE(has_unsaved_changes(app()));
    app().saved_sensitivities["x.json"] = app().sensitivities["x.json"] = 1.0;
    EXPECT_FALSE(has_unsaved_changes(app()));
    app().sensitivities["y.json"] = 1.0;
    EXPECT_TRUE(has_unsaved_changes(app()));
}

TEST_F(ProfileOps, sensitivity_keys_compare_as_paths_component_by_component) {
    const PathKeyLess less;
    auto same = [&](std::string_view a, std::string_view b) { return !less(a, b) && !less(b, a); };
    EXPECT_TRUE(same("C:\\RawAccel\\a.json", "C:/RawAccel//a.json"));
    EXPECT_TRUE(same("C:\\RawAccel\\.\\a.json", "C:\\RawAccel\\a.json"));
    EXPECT_TRUE(same("C:\\RawAccel\\a.json\\", "C:\\RawAccel\\a.json"));
    EXPECT_FALSE(same("C:\\rawaccel\\a.json", "C:\\RawAccel\\a.json"));
    EXPECT_FALSE(same("C:a.json", "C:\\a.json"));
    EXPECT_FALSE(same("\\a.json", "a.json"));
    EXPECT_FALSE(same("C:\\RawAccel\\..\\a.json", "C:\\a.json"));
}

TEST_F(ProfileOps, save_writes_the_configuration_then_each_changed_sensitivity) {
    h.write_settings("a.json", 1000);
    h.write_settings("b.json", 1000);
    start({named("A", "a", "a.json"), named("B", "b", "b.json")});
    app().config.profiles[0].name = "renamed";
    app().sensitivities[h.settings_path("a.json")] = 1.5;
    const auto b_before = testing_support::read_bytes(h.home.scratch() / "b.json");
    // The renamed profile must be reloadable from disk. A sensitivity of 1.5 appears as 1500.0 in
    // a.json, and b.json must keep its exact bytes.
    save(app());
    EXPECT_FALSE(has_unsaved_changes(app()));
    EXPECT_EQ(cfg::load_or_create()->profiles[0].name, "renamed");
    EXPECT_NE(testing_support::read_bytes(h.home.scratch() / "a.json").find("1500.0"), std::string::npos);
    EXPECT_EQ(testing_support::read_bytes(h.home.scratch() / "b.json"), b_before);  // unchanged files are not rewritten
}

TEST_F(ProfileOps, a_failed_sensitivity_write_stops_the_save_and_keeps_the_edits_unsaved) {
    h.write_settings("a.json", 1000);
    // A settings file with an empty profiles list cannot take a sensitivity, so the save fails on
    // it.
    testing_support::write_bytes(h.home.scratch() / "broken.json", "{\"profiles\": []}");
    start({named("A", "a", "a.json"), named("B", "b", "broken.json")});
    app().sensitivities[h.settings_path("a.json")] = 2.0;
    app().sensitivities[h.settings_path("broken.json")] = 2.0;
    save(app());
    EXPECT_NE(log.take().find("failed to save sensitivities"), std::string::npos);
    EXPECT_TRUE(has_unsaved_changes(app()));
    // saved_sensitivities keeps a.json's old 1.0, so the edits stay unsaved.
    EXPECT_EQ(app().saved_sensitivities.at(h.settings_path("a.json")), 1.0);
    EXPECT_EQ(app().saved_config, app().config);
}

TEST_F(ProfileOps, revert_drops_an_unsaved_profile_and_keeps_a_saved_selection) {
    start({named("A", "a")});
    select_profile(app(), "A");
    app().config.profiles[0].name = "edited";
    // Revert restores the saved configuration. The selection stays on "A", which exists in it.
    revert(app());
    EXPECT_EQ(app().config.profiles[0].name, "a");
    EXPECT_EQ(app().selected_profile_id, "A");

    app().config.profiles.push_back(named("N", "new"));
    select_profile(app(), "N");
    // "N" was never saved, so revert removes it and the selection falls back to "Default".
    revert(app());
    EXPECT_EQ(ids(app()), (std::vector<std::string>{"A"}));
    EXPECT_EQ(app().selected_profile_id, "Default");
}

}  // namespace
