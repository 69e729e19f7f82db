// The GUI's record and its frame against a fake system: start-up, the background tasks'
// reports, the pipe's reconnection, the shortcuts and the close guard.
#include <gtest/gtest.h>

#include "gui_harness.h"
#include "ipc.h"
#include "log_capture.h"
#include "profile_ops.h"

using testing_support::LogCapture;

namespace {

// Wraps one message in the Ipc envelope and encodes it as a single wire frame.
std::vector<uint8_t> frame_of(ipc::Message message) { return ipc::encode_frame(ipc::Ipc{std::move(message)}); }

// Concatenates two encodings so that both frames arrive in one read.
std::vector<uint8_t> joined(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class GuiFrame : public ::testing::Test {
protected:
    LogCapture& log = LogCapture::get();  // first: it sets up the process log's own folder
    GuiHarness h;

    // Writes settings for the built-in profile and for profile G, then starts with G as the only
    // stored profile; going by the asserts, a written 1000 reads back as sensitivity 1.0 and 1500
    // as 1.5.
    void start_with_profiles() {
        h.write_settings("settings.json", 1000);
        h.write_settings("game.json", 1500);
        h.start(h.config_with({cfg::Profile{"G", "Game", "game.json", {}}}));
    }

    // Queues the bytes as if the pipe task had read them, then draws one frame so the GUI consumes
    // them.
    void receive(std::vector<uint8_t> bytes) {
        h.app->links.events_tx.send(IpcData{std::move(bytes)});
        h.frame();
    }

    // -1 marks a path that has no entry in sensitivities.
    double sensitivity_of(const std::string& file) {
        auto it = h.app->sensitivities.find(h.settings_path(file));
        return it == h.app->sensitivities.end() ? -1 : it->second;
    }
};

TEST_F(GuiFrame, a_configuration_that_cannot_be_read_ends_the_start_before_raw_input_starts) {
    testing_support::write_bytes(cfg::config_file_path(), "version: [1\n");
    // create fails on the malformed YAML before it starts raw input or spawns any task.
    auto app = GuiApp::create(h.platform);
    ASSERT_FALSE(app);
    EXPECT_NE(app.error().debug().find("default-config.yml"), std::string::npos) << app.error().debug();
    EXPECT_EQ(h.platform.raw_input_starts, 0);
    EXPECT_TRUE(h.platform.tasks.empty());
}

TEST_F(GuiFrame, start_up_reads_a_shared_settings_file_once_per_path_and_selects_default) {
    h.write_settings("shared.json", 800);
    h.write_settings("settings.json", 1200);
    // A and B name the same file in two spellings and so give a single entry; C's file does not
    // exist and reads as 1.0.
    h.start(h.config_with({cfg::Profile{"A", "A", "shared.json", {}}, cfg::Profile{"B", "B", ".\\shared.json", {}},
                           cfg::Profile{"C", "C", "missing.json", {}}}));
    const GuiApp& app = *h.app;
    EXPECT_EQ(app.sensitivities.size(), 3u);  // shared, missing, and the built-in profile's settings.json
    EXPECT_EQ(app.sensitivities.at(h.settings_path("shared.json")), 0.8);
    EXPECT_EQ(app.sensitivities.at(h.settings_path("missing.json")), 1.0);
    EXPECT_EQ(app.sensitivities.at(h.settings_path("settings.json")), 1.2);
    EXPECT_TRUE(same_sensitivities(app.sensitivities, app.saved_sensitivities));
    EXPECT_EQ(app.selected_profile_id, "Default");
    // The fake's driver field is true by default.
    EXPECT_EQ(app.driver_state.kind, DriverState::Kind::Installed);
    EXPECT_EQ(h.platform.raw_input_starts, 1);
    EXPECT_FALSE(has_unsaved_changes(app));
}

TEST_F(GuiFrame, a_missing_driver_starts_as_not_installed) {
    h.platform.driver = false;
    h.start(h.config_with({}));
    EXPECT_EQ(h.app->driver_state.kind, DriverState::Kind::NotInstalled);
    EXPECT_NE(log.take().find("RawAccel driver is NOT installed"), std::string::npos);
}

TEST_F(GuiFrame, two_messages_in_one_read_are_handled_in_the_same_frame_in_order) {
    start_with_profiles();
    // Both frames from one read are handled in the same frame, and the active change also reads
    // G's sensitivity from game.json.
    receive(joined(frame_of(ipc::IpcActiveProfileChanged{"G"}), frame_of(ipc::IpcUpdateAvailable{"3.5.0"})));
    EXPECT_EQ(h.app->active_profile_id, "G");
    EXPECT_EQ(h.app->update_version, "3.5.0");
    EXPECT_EQ(sensitivity_of("game.json"), 1.5);
    EXPECT_TRUE(testing_support::appear_in_order(log.take(), {"ipc parsed", "ActiveProfileChanged", "active profile",
                                                              "ipc parsed", "UpdateAvailable"}));
}

TEST_F(GuiFrame, a_frame_split_over_two_reads_is_handled_when_its_second_part_arrives) {
    start_with_profiles();
    const auto whole = frame_of(ipc::IpcActiveProfileChanged{"G"});
    // Three bytes are not a whole frame; they stay buffered and the active profile is unchanged.
    receive({whole.begin(), whole.begin() + 3});
    EXPECT_EQ(h.app->active_profile_id, "Default");
    receive({whole.begin() + 3, whole.end()});
    EXPECT_EQ(h.app->active_profile_id, "G");
}

TEST_F(GuiFrame, an_unknown_active_id_reads_the_built_in_profiles_file_and_keeps_the_id) {
    start_with_profiles();
    // Rewritten to 2000 before the message, so the reread shows as 2.0 in both the live and the
    // saved map.
    h.write_settings("settings.json", 2000);
    receive(frame_of(ipc::IpcActiveProfileChanged{"gone"}));
    EXPECT_EQ(h.app->active_profile_id, "gone");
    EXPECT_EQ(sensitivity_of("settings.json"), 2.0);
    EXPECT_EQ(h.app->saved_sensitivities.at(h.settings_path("settings.json")), 2.0);
}

TEST_F(GuiFrame, an_unreadable_active_profile_file_counts_as_one_and_logs_an_error) {
    start_with_profiles();
    // With game.json gone, the active profile's sensitivity falls back to 1.0.
    std::filesystem::remove(h.home.scratch() / "game.json");
    receive(frame_of(ipc::IpcActiveProfileChanged{"G"}));
    EXPECT_EQ(sensitivity_of("game.json"), 1.0);
    EXPECT_NE(log.take().find("failed to get sensitivity for active profile"), std::string::npos);
}

TEST_F(GuiFrame, an_update_notice_without_a_version_clears_the_previous_one) {
    start_with_profiles();
    receive(frame_of(ipc::IpcUpdateAvailable{"3.5.0"}));
    h.frame();
    EXPECT_TRUE(h.ui.shows_text("Update available: 3.5.0"));
    // A message without a version clears update_version, and the notice disappears.
    receive(frame_of(ipc::IpcUpdateAvailable{std::nullopt}));
    h.frame();
    EXPECT_FALSE(h.app->update_version);
    EXPECT_FALSE(h.ui.shows_text("Update available"));
}

TEST_F(GuiFrame, a_new_connection_drops_the_partial_frame_of_the_lost_one_and_sends_set_hwnd) {
    start_with_profiles();
    const auto stale = frame_of(ipc::IpcActiveProfileChanged{"G"});
    // Two bytes of a frame stay buffered; IpcConnected drops them, so the later whole frame parses
    // on its own and G is never applied.
    receive({stale.begin(), stale.begin() + 2});
    h.app->links.events_tx.send(IpcConnected{});
    receive(frame_of(ipc::IpcUpdateAvailable{"3.5.0"}));
    EXPECT_EQ(h.app->update_version, "3.5.0");
    EXPECT_EQ(h.app->active_profile_id, "Default");
    // Connecting queued exactly the SetHwnd frame that is built here.
    auto sent = h.app->links.ipc_send_rx.try_recv();
    ASSERT_TRUE(sent.ready());
    EXPECT_EQ(std::get<std::vector<uint8_t>>(*sent.item), frame_of(ipc::IpcSetHwnd{0x1234}));
}

TEST_F(GuiFrame, a_full_send_queue_drops_set_hwnd_instead_of_blocking_the_frame) {
    start_with_profiles();
    // Fills the send channel to kUiChannelCapacity with end markers, so no slot is left for
    // SetHwnd.
    for (size_t i = 0; i < kUiChannelCapacity; ++i) ASSERT_EQ(h.app->links.ipc_send_tx.try_send(EndMarker{}), chan::TrySend::Sent);
    h.app->links.events_tx.send(IpcConnected{});
    h.frame();  // returns: the test would hang otherwise
    EXPECT_NE(log.take().find("SetHwnd dropped"), std::string::npos);
}

TEST_F(GuiFrame, a_bad_frame_is_logged_and_the_bytes_behind_it_are_parsed_on_the_next_read) {
    start_with_profiles();
    // The bad bytes fail to parse and are logged; the good frame behind them is not handled in
    // this frame but waits in the buffer.
    receive(joined({0x02, 0xFF, 0xFF}, frame_of(ipc::IpcUpdateAvailable{"3.5.0"})));
    EXPECT_NE(log.take().find("ipc error parsing protobuf"), std::string::npos);
    EXPECT_FALSE(h.app->update_version);
    // Any later read, here a Pong, lets the buffered UpdateAvailable frame be parsed.
    receive(frame_of(ipc::IpcPong{1}));
    EXPECT_EQ(h.app->update_version, "3.5.0");
}

TEST_F(GuiFrame, a_frame_declaring_more_than_the_bound_empties_the_receive_buffer) {
    start_with_profiles();
    // A declared length above the bound clears the whole buffer instead of waiting for more bytes.
    receive({0x80, 0x80, 0x80, 0x80, 0x10, 0x01, 0x02, 0x03});  // declares 4 GB
    EXPECT_TRUE(h.app->ipc_buffer.empty());
    EXPECT_NE(log.take().find("frame too large"), std::string::npos);
    // The next frame then parses from an empty buffer.
    receive(frame_of(ipc::IpcUpdateAvailable{"3.5.0"}));
    EXPECT_EQ(h.app->update_version, "3.5.0");
}

TEST_F(GuiFrame, the_pipe_client_is_started_at_most_once_a_second_while_not_connected) {
    start_with_profiles();
    auto pipe_tasks = [&] { return h.platform.tasks.size() - 1; };  // the first task forwards raw input
    EXPECT_EQ(pipe_tasks(), 0u);  // the first frame's instant is not later than the creation instant
    // Trace: after +1 ms the first pipe task is spawned; 999 ms after it none follows; at 1001 ms
    // a second one does.
    h.platform.clock += std::chrono::milliseconds(1);
    h.frame();
    EXPECT_EQ(pipe_tasks(), 1u);
    h.platform.clock += std::chrono::milliseconds(999);
    h.frames(3);
    EXPECT_EQ(pipe_tasks(), 1u);
    h.platform.clock += std::chrono::milliseconds(2);
    h.frame();
    EXPECT_EQ(pipe_tasks(), 2u);
    // Once connected, even five seconds later no further pipe task is spawned.
    h.connected(true);
    h.platform.clock += std::chrono::seconds(5);
    h.frame();
    EXPECT_EQ(pipe_tasks(), 2u);
}

TEST_F(GuiFrame, a_reload_rereads_the_selected_profile_and_a_driver_report_is_taken_whole) {
    start_with_profiles();
    // G is selected before the reload, so the reread applies to game.json, rewritten to 500 and
    // read back as 0.5.
    select_profile(*h.app, "G");
    h.write_settings("game.json", 500);
    h.app->links.events_tx.send(Reload{});
    // The reported driver state replaces the app's state whole, kind and error together.
    h.app->links.events_tx.send(DriverStateChanged{DriverState::failed(Error{{"unknown error"}})});
    h.frame();
    EXPECT_EQ(sensitivity_of("game.json"), 0.5);
    EXPECT_EQ(h.app->driver_state.kind, DriverState::Kind::Error);
    EXPECT_EQ(h.app->driver_state.error->message(), "unknown error");
}

TEST_F(GuiFrame, ctrl_s_and_ctrl_r_act_and_no_widget_drawn_later_sees_the_press) {
    start_with_profiles();
    bool later_saw_s = false, later_saw_r = false;
    // Draws one frame through update, then asks ImGui whether S or R still counts as pressed; the
    // shortcut handling must consume the press so that these stay false.
    auto draw = [&] {
        FrameWindow window;
        window.hwnd = 1;
        update(*h.app, window);
        later_saw_s |= ImGui::IsKeyPressed(ImGuiKey_S, false);
        later_saw_r |= ImGui::IsKeyPressed(ImGuiKey_R, false);
    };
    h.app->config.start_minimized = true;
    // CTRL+S saves: no unsaved changes remain, and the file on disk holds start_minimized.
    h.ui.press(ImGuiMod_Ctrl | ImGuiKey_S, draw);
    EXPECT_FALSE(has_unsaved_changes(*h.app));
    EXPECT_TRUE(cfg::load_or_create()->start_minimized);
    h.app->config.experimental = true;
    // CTRL+SHIFT+R throws away the unsaved experimental flag.
    h.ui.press(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_R, draw);
    EXPECT_FALSE(h.app->config.experimental);
    EXPECT_FALSE(later_saw_s);
    EXPECT_FALSE(later_saw_r);
    h.ui.press(ImGuiKey_S, draw);  // without CTRL the press stays in the input
    EXPECT_TRUE(later_saw_s);
}

TEST_F(GuiFrame, ctrl_s_with_nothing_changed_still_writes_the_configuration_file) {
    start_with_profiles();
    // With the file removed, the save shows that it writes even when nothing differs from the
    // saved state.
    std::filesystem::remove(cfg::config_file_path());
    h.press(ImGuiMod_Ctrl | ImGuiKey_S);
    EXPECT_TRUE(std::filesystem::exists(cfg::config_file_path()));
}

TEST_F(GuiFrame, closing_without_unsaved_changes_goes_ahead) {
    start_with_profiles();
    // With nothing changed, the close request is not cancelled and no dialog opens.
    h.close_requested = true;
    h.frame();
    EXPECT_FALSE(h.last_window.cancel_close);
    EXPECT_FALSE(h.app->quit_dialog_open);
}

TEST_F(GuiFrame, closing_with_unsaved_changes_asks_and_yes_closes_without_asking_again) {
    start_with_profiles();
    // An unsaved change makes the close request open the quit dialog instead of closing.
    h.app->config.start_minimized = true;
    h.close_requested = true;
    h.frames(2);
    EXPECT_TRUE(h.app->quit_dialog_open);
    EXPECT_TRUE(h.ui.exists("Yes"));
    h.click("Yes");
    EXPECT_FALSE(h.app->quit_dialog_open);
    EXPECT_TRUE(h.app->close_confirmed);
    // After Yes, close_confirmed lets the next close request through without asking again.
    h.close_requested = true;
    h.frame();
    EXPECT_FALSE(h.last_window.cancel_close);
}

}  // namespace
