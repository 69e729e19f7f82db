// The feedback dialog and its request, and the driver installation, against a fake system.
#include <gtest/gtest.h>

#include "driver_install.h"
#include "feedback.h"
#include "feedback_body.h"
#include "gui_harness.h"
#include "log_capture.h"

using testing_support::LogCapture;

namespace {

// Each test gets a fresh harness; log is the process-wide LogCapture, and take() hands back what
// the GUI logged since the last take.
class Feedback : public ::testing::Test {
protected:
    LogCapture& log = LogCapture::get();
    GuiHarness h;
    GuiApp& app() { return *h.app; }

    // Starts with an empty config, opens the dialog by its flag rather than by a click, and draws
    // three frames so the dialog is laid out before a test clicks in it.
    void open_dialog() {
        h.start_with({});
        app().feedback_open = true;
        h.frames(3);
    }
    // Runs the request task spawned last.
    void answer() { h.platform.run_task(h.platform.tasks.size() - 1); }
};

// Send is disabled with an empty message, and a single space enables it, so the check is for an
// empty string rather than for blank content.
TEST_F(Feedback, send_needs_a_message_and_a_single_space_will_do) {
    open_dialog();
    EXPECT_TRUE(h.ui.disabled("Send"));
    app().feedback_message = " ";
    h.frame();
    EXPECT_FALSE(h.ui.disabled("Send"));
}

TEST_F(Feedback, a_sent_message_thanks_the_user_and_the_body_holds_the_fields) {
    open_dialog();
    app().feedback_message = "more \"profiles\"\n";
    // The click spawns the request task without running it, so the state stays Sending until
    // answer() runs that task.
    h.click("Send");
    EXPECT_EQ(app().feedback_state.kind, FeedbackState::Kind::Sending);
    h.frame();
    EXPECT_TRUE(h.ui.disabled("Send"));  // no second request while one is under way
    answer();
    h.frame();
    EXPECT_EQ(app().feedback_state.kind, FeedbackState::Kind::Sent);
    EXPECT_TRUE(h.ui.shows_text("Thanks for your feedback!"));
    ASSERT_EQ(h.platform.posted.size(), 1u);
    // The body is checked twice: against feedback_body with an empty email, and against its
    // literal JSON, where the message's quotes and newline appear escaped and the keys come in
    // alphabetical order.
    EXPECT_EQ(h.platform.posted[0], feedback_body("", "more \"profiles\"\n"));
    EXPECT_EQ(h.platform.posted[0],
              "{\"email\":\"\",\"message\":\"more \\\"profiles\\\"\\n\",\"source\":\"glidewarp_gui\",\"subject\":\"GlideWarp\"}");
}

TEST_F(Feedback, answers_count_by_their_status_and_failures_show_in_red) {
    struct Case {
        Result<uint32_t> answer;
        bool sent;
    };
    // Statuses 200, 204 and 302 count as sent; 404, 500 and a request that failed outright do not.
    const Case cases[] = {{200u, true}, {204u, true}, {302u, true}, {404u, false}, {500u, false},
                          {fail("The server name or address could not be resolved"), false}};
    open_dialog();
    for (const Case& c : cases) {
        // The lambda captures c by reference; answer() calls it within this same iteration, while
        // c is still the current case.
        h.platform.post = [&](const std::string&, const std::string&) { return c.answer; };
        // Resetting the state and redrawing re-enables Send after the previous case ended in Sent
        // or in a failure.
        app().feedback_state = FeedbackState{};
        app().feedback_message = "hello";
        h.frame();
        h.click("Send");
        answer();
        h.frame();
        EXPECT_EQ(app().feedback_state.kind == FeedbackState::Kind::Sent, c.sent);
        if (!c.sent) {
            EXPECT_TRUE(h.ui.shows_text("There was an error sending your feedback. Please try again later."));
            EXPECT_FALSE(h.ui.disabled("Send"));  // another try
            // take() empties the capture, so each failing case has to log its own line.
            EXPECT_NE(log.take().find("failed to send feedback"), std::string::npos);
        }
    }
}

TEST_F(Feedback, only_the_newest_requests_answer_counts) {
    open_dialog();
    app().feedback_message = "first";
    h.click("Send");
    // The index of the first request's task, kept so it can be run after the second one.
    const size_t first = h.platform.tasks.size() - 1;
    // Setting a failed state by hand re-enables Send while the first request is still pending.
    app().feedback_state = FeedbackState::failed("meanwhile");  // "Send" is enabled again
    h.frames(3);  // the dialog grows by the error lines and finds its new place
    h.click("Send");
    // A second task was spawned, and the first has still not run.
    ASSERT_EQ(h.platform.tasks.size(), first + 2);
    answer();  // the second succeeds
    h.platform.post = [](const std::string&, const std::string&) -> Result<uint32_t> { return 500u; };
    // The first task runs after the second has already reported Sent, with post now answering 500;
    // its failure is ignored because a newer request exists.
    h.platform.run_task(first);  // the first fails, late
    h.frame();
    EXPECT_EQ(app().feedback_state.kind, FeedbackState::Kind::Sent);
}

TEST_F(Feedback, escape_closes_the_dialog_and_empties_it_and_a_late_answer_still_counts) {
    open_dialog();
    app().feedback_email = "me@example.org";
    app().feedback_message = "hi";
    h.click("Send");
    // Escape closes and empties the dialog while the request task is still queued.
    h.press(ImGuiKey_Escape);
    EXPECT_FALSE(app().feedback_open);
    EXPECT_EQ(app().feedback_email, "");
    EXPECT_EQ(app().feedback_message, "");
    EXPECT_EQ(app().feedback_state.kind, FeedbackState::Kind::Idle);
    // The request spawned before Escape still sets the state to Sent when it finishes, although
    // the dialog is closed.
    answer();
    h.frame();
    EXPECT_EQ(app().feedback_state.kind, FeedbackState::Kind::Sent);
    h.press(ImGuiKey_Escape);  // nothing more happens
    EXPECT_FALSE(app().feedback_open);
}

class DriverInstall : public ::testing::Test {
protected:
    LogCapture& log = LogCapture::get();
    GuiHarness h;
    GuiApp& app() { return *h.app; }

    // Sends a Reload marker and drains the events channel, which discards the marker and anything
    // queued before it; then runs the newest task and collects, in order, each DriverStateChanged
    // it sent. std::get throws if any other event arrives, and last_error ends up holding the
    // error of the last state collected.
    std::vector<DriverState::Kind> run_install() {
        app().links.events_tx.send(Reload{});  // a marker: nothing
        while (app().links.events_rx.try_recv().ready()) {
        }
        h.platform.run_task(h.platform.tasks.size() - 1);
        std::vector<DriverState::Kind> kinds;
        for (auto p = app().links.events_rx.try_recv(); p.ready(); p = app().links.events_rx.try_recv()) {
            auto& changed = std::get<DriverStateChanged>(*p.item);
            kinds.push_back(changed.state.kind);
            last_error = changed.state.error;
        }
        return kinds;
    }

    void start(bool with_installer) {
        h.platform.driver = false;
        // Only the installer file's existence matters here, because the fake's run_elevated never
        // reads it.
        if (with_installer) testing_support::write_bytes(h.home.scratch() / "installer.exe", "MZ");
        h.start_with({});
        h.frames(2);
        // The click spawns the install task, and run_install then runs it.
        h.click("Install RawAccel Driver");
    }

    std::optional<Error> last_error;
};

using Kind = DriverState::Kind;

TEST_F(DriverInstall, an_installer_that_ends_with_the_driver_in_place_succeeds) {
    start(true);
    // Installing, then Success, then Installed once the fake has set driver to
    // driver_after_installer, which is true by default.
    EXPECT_EQ(run_install(), (std::vector<Kind>{Kind::Installing, Kind::Success, Kind::Installed}));
    // The install waited exactly one second in total through sleep_for.
    EXPECT_EQ(h.platform.slept, std::chrono::seconds(1));
    ASSERT_EQ(h.platform.elevated.size(), 1u);
    // The installer is run from the settings folder, with the RawAccel folder as its working
    // directory.
    EXPECT_EQ(h.platform.elevated[0], h.settings_path("installer.exe") + " in " + h.rawaccel_dir());
}

TEST_F(DriverInstall, the_outcomes_that_fail_and_their_messages) {
    struct Case {
        bool installer;
        ElevatedRun run;
        bool driver_after;
        std::string message;
    };
    // Only a run that Ended names its exit code; a run still going and one never started both end
    // as "unknown error", even when the OS gave a cancel message.
    const Case cases[] = {
        {true, {ElevatedRun::Outcome::Ended, 1603, {}}, false,
         "the installer ended with exit code 1603, but the RawAccel driver is still not installed"},
        {true, {ElevatedRun::Outcome::StillRunning, 0, {}}, false, "unknown error"},
        {true, {ElevatedRun::Outcome::NotStarted, 0, "The operation was canceled by the user. (os error 1223)"}, false,
         "unknown error"},
    };
    for (const Case& c : cases) {
        // A fresh harness for each case, because installer_run and driver must be set before
        // start_with.
        GuiHarness g;
        g.platform.driver = false;
        g.platform.installer_run = c.run;
        g.platform.driver_after_installer = c.driver_after;
        testing_support::write_bytes(g.home.scratch() / "installer.exe", "MZ");
        g.start_with({});
        // Starts the install directly instead of through the button.
        start_install_driver(*g.app);
        g.platform.run_task(g.platform.tasks.size() - 1);
        std::vector<DriverState> states;
        for (auto p = g.app->links.events_rx.try_recv(); p.ready(); p = g.app->links.events_rx.try_recv())
            states.push_back(std::get<DriverStateChanged>(*p.item).state);
        // Exactly two states are expected, Installing and then Error.
        ASSERT_EQ(states.size(), 2u) << c.message;
        EXPECT_EQ(states[1].kind, Kind::Error);
        EXPECT_EQ(states[1].error->message(), c.message);
    }
}

TEST_F(DriverInstall, a_missing_installer_is_named_and_nothing_is_started) {
    start(false);
    // Without an installer the task reports Installing and then Error, and nothing is run
    // elevated.
    EXPECT_EQ(run_install(), (std::vector<Kind>{Kind::Installing, Kind::Error}));
    ASSERT_TRUE(last_error);
    EXPECT_EQ(last_error->message(), h.settings_path("installer.exe") + " does not exist");
    EXPECT_TRUE(h.platform.elevated.empty());
}

TEST_F(DriverInstall, an_unsaved_rawaccel_folder_is_the_one_used) {
    h.platform.driver = false;
    h.start_with({});
    // The folder is changed in memory without saving, and the install still takes its installer
    // from this folder.
    app().config.rawaccel_dir = os::path_text(h.home.scratch() / "elsewhere") + "/";
    testing_support::write_bytes(h.home.scratch() / "elsewhere" / "installer.exe", "MZ");
    h.frames(2);
    h.click("Install RawAccel Driver");
    h.platform.run_task(h.platform.tasks.size() - 1);
    ASSERT_EQ(h.platform.elevated.size(), 1u);
    EXPECT_NE(h.platform.elevated[0].find("elsewhere"), std::string::npos);
}

}  // namespace
