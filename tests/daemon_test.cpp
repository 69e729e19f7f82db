// The daemon's decisions against a fake system: switching, suspension, reload, statistics,
// pipe clients, updates and the event loop.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "daemon_app.h"
#include "daemon_fake_platform.h"
#include "hostile_config.h"
#include "log_capture.h"
#include "os.h"
#include "temp_home.h"

using cfg::Profile;
using cfg::ProfileTrigger;
using cfg::ProfileTriggerKind;
using testing_support::count_of;
using testing_support::LogCapture;
using testing_support::TempHome;
using testing_support::write_bytes;

namespace {

// Short aliases for the three trigger kinds, so that each case in the tables below fits on one
// line.
constexpr auto Title = ProfileTriggerKind::WindowTitle;
constexpr auto Path = ProfileTriggerKind::BinaryPath;
constexpr auto Name = ProfileTriggerKind::BinaryName;

// Builds a profile whose display name is its id followed by " name". The costly-pattern test
// relies on this when it looks for the log entry profile="slow name".
Profile profile(std::string id, std::string file, std::vector<ProfileTrigger> triggers) {
    return Profile{id, id + " name", std::move(file), std::move(triggers)};
}

// What a GUI's queue holds, frame by frame: the id of each ActiveProfileChanged, the name of
// any other message.
std::vector<std::string> announced(chan::Receiver<Frame> queue) {
    // Collects frames until try_recv reports that nothing is ready, so it never blocks and leaves
    // the queue empty. Tests also call it only to discard the frames a new client gets on
    // connecting.
    std::vector<std::string> out;
    for (auto p = queue.try_recv(); p.ready(); p = queue.try_recv()) {
        auto taken = ipc::take_frame(*p.item);
        const auto* frame = std::get_if<ipc::Frame>(&taken);
        // A frame that cannot be taken apart, or one that carries no message, is recorded as "?".
        // It then fails any comparison visibly instead of being skipped.
        if (!frame || !frame->ipc.message) {
            out.push_back("?");
        } else if (const auto* active = std::get_if<ipc::IpcActiveProfileChanged>(&*frame->ipc.message)) {
            out.push_back(active->id);
        } else {
            out.emplace_back(ipc::member_name(*frame->ipc.message));
        }
    }
    return out;
}

// Members are built in declaration order and destroyed in reverse. app is declared last, so it
// goes before the fake platform it was created from and before the temporary home that holds its
// files.
class Daemon : public ::testing::Test {
protected:
    // Installed before the per-user folders of the case: its log file outlives them.
    LogCapture& log_capture = LogCapture::get();
    TempHome home;
    FakePlatform fake;
    // Left empty until start has saved a configuration, because DaemonApp::create reads that
    // configuration from disk.
    std::optional<DaemonApp> app;

    // Begins from the defaults and points rawaccel_dir at the scratch folder. The writer program
    // path and any relative settings file name are then expected under the test's own home.
    cfg::Config config_with(std::vector<Profile> profiles) {
        cfg::Config c = cfg::default_config();
        c.rawaccel_dir = os::path_text(home.scratch());
        c.profiles = std::move(profiles);
        return c;
    }

    // Builds the daemon from a saved configuration and lets the first tick apply "Default".
    void start(const cfg::Config& config, bool first_tick = true) {
        // The configuration is saved before create, so the daemon loads it the same way it would
        // at a real start.
        ASSERT_TRUE(cfg::save(config));
        auto a = DaemonApp::create(fake);
        ASSERT_TRUE(a) << a.error().debug();
        app.emplace(std::move(*a));
        // Marked as initialized so that the first tick is not held back by the start-up
        // suspension. Tests that need that suspension set it back to false after start.
        app->initialized = true;
        // This tick is expected to run the writer once with "settings.json", the file of the
        // built-in Default profile. Later counts of writer calls start from that one call.
        if (first_tick) app->on_tick();
    }

    // Gives the absolute path of a file in the scratch folder. It is used for profiles whose
    // settings file the test actually writes and later changes.
    std::string settings_file(const std::string& name) { return os::path_text(home.scratch() / name); }

    // A client connected through the accept step; gives its frame queue.
    chan::Receiver<Frame> connect(uint64_t& next_id) {
        // accept takes next_id by reference. A connection that is served takes the current id, and
        // the counter then goes up by one. The queue returned is the one the fake recorded in
        // spawn_ipc_client, and it already holds the frames sent to every new client.
        app->accept(AcceptResult{std::make_unique<FakeConnection>(), {}}, next_id);
        return fake.clients.back().rx;
    }
};

// ---------------------------------------------------------------- which profile a window gets

struct SwitchCase {
    const char* what;
    std::vector<Profile> profiles;
    std::string title;
    std::string image_path;
    std::string wanted;  // profile id
    std::string applied; // the writer's argument, the file of that profile
};

// Lets gtest name a failing case by its description instead of printing the whole struct.
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.what; }

class Switching : public Daemon, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(Switching, PicksTheFirstMatchingProfileAndAppliesIt) {
    const SwitchCase& c = GetParam();
    start(config_with(c.profiles));
    // Default is already in force after the first tick. A case that wants Default therefore adds
    // no writer call, while any other case adds exactly one.
    ASSERT_EQ(fake.writer_arguments(), std::vector<std::string>{"settings.json"}) << "the first tick applies Default";

    app->evaluate_triggers(c.title, c.image_path);

    // Nothing suspends switching in these cases, so the wanted profile and the one in force are
    // expected to be the same.
    EXPECT_EQ(app->active_profile_id_wanted, c.wanted) << c.what;
    EXPECT_EQ(app->active_profile_id, c.wanted) << c.what;
    if (c.wanted == "Default") {
        EXPECT_EQ(fake.writer_calls.size(), 1u) << c.what;
    } else {
        ASSERT_EQ(fake.writer_calls.size(), 2u) << c.what;
        EXPECT_EQ(fake.writer_calls.back().argument, c.applied) << c.what;
    }
}

// Raw strings keep the backslashes literal. When kGame is used as a BinaryPath pattern, sequences
// such as \P and \G are not accepted as escapes, and the case below expects it to match only by
// equality.
const std::string kNotepad = R"(C:\Windows\notepad.exe)";
const std::string kGame = R"(C:\Program Files\Game\game.exe)";

// The table pins down the matching rules. The first listed profile wins, and a later trigger of an
// earlier profile still beats a later profile. A pattern searches rather than matching the whole
// text, so "notepad" matches notepad++.exe. Case matters, also for Cyrillic. An unclosed bracket
// or parenthesis falls back to exact equality. BinaryName needs a non-empty file name, and a
// stored profile with the id Default is never applied.
INSTANTIATE_TEST_SUITE_P(Cases, Switching, ::testing::Values(
    SwitchCase{"no profiles: every window wants Default", {}, "Anything", kNotepad, "Default", "settings.json"},
    SwitchCase{"two matching profiles: the first listed wins",
               {profile("a", "a.json", {{Name, "notepad"}}), profile("b", "b.json", {{Name, "notepad"}})},
               "", kNotepad, "a", "a.json"},
    SwitchCase{"a later trigger of the first profile still beats the second profile",
               {profile("a", "a.json", {{Title, "nope"}, {Name, "notepad"}}), profile("b", "b.json", {{Name, "notepad"}})},
               "", kNotepad, "a", "a.json"},
    SwitchCase{"notepad matches notepad.exe", {profile("n", "n.json", {{Name, "notepad"}})}, "", kNotepad, "n", "n.json"},
    SwitchCase{"notepad matches notepad++.exe", {profile("n", "n.json", {{Name, "notepad"}})}, "",
               R"(C:\Apps\notepad++.exe)", "n", "n.json"},
    SwitchCase{"Notepad matches neither (case-sensitive)", {profile("n", "n.json", {{Name, "Notepad"}})}, "",
               kNotepad, "Default", "settings.json"},
    SwitchCase{"the dot is not escaped: game.exe matches gameXexe", {profile("g", "g.json", {{Name, "game.exe"}})},
               "", R"(C:\G\gameXexe)", "g", "g.json"},
    SwitchCase{"*.exe matches a name with a character before exe", {profile("e", "e.json", {{Name, "*.exe"}})}, "",
               R"(C:\G\x.exe)", "e", "e.json"},
    SwitchCase{"*.exe does not match the bare name exe", {profile("e", "e.json", {{Name, "*.exe"}})}, "",
               R"(C:\G\exe)", "Default", "settings.json"},
    SwitchCase{"an empty value matches every window", {profile("e", "e.json", {{Title, ""}})}, "", "", "e", "e.json"},
    SwitchCase{"* matches every window", {profile("s", "s.json", {{Title, "*"}})}, "any title", kNotepad, "s", "s.json"},
    SwitchCase{"* for BinaryName needs a file name", {profile("s", "s.json", {{Name, "*"}})}, "title", "", "Default",
               "settings.json"},
    SwitchCase{"an unclosed bracket matches only itself", {profile("b", "b.json", {{Title, "[abc"}})}, "[abc", "",
               "b", "b.json"},
    SwitchCase{"an unclosed bracket does not search", {profile("b", "b.json", {{Title, "[abc"}})}, "x [abc y", "",
               "Default", "settings.json"},
    SwitchCase{"an unclosed parenthesis matches only itself", {profile("p", "p.json", {{Title, "game (x86"}})},
               "game (x86", "", "p", "p.json"},
    SwitchCase{"a path whose escapes are rejected matches by equality", {profile("p", "p.json", {{Path, kGame}})}, "",
               kGame, "p", "p.json"},
    SwitchCase{"... and only by equality", {profile("p", "p.json", {{Path, kGame}})}, "", kGame + ".bak", "Default",
               "settings.json"},
    SwitchCase{"an accepted escape keeps its meaning", {profile("d", "d.json", {{Path, R"(game\d\.exe)"}})}, "",
               R"(C:\G\game7.exe)", "d", "d.json"},
    SwitchCase{"an escaped backslash matches a backslash", {profile("g", "g.json", {{Path, R"(C:\\Games\\)"}})}, "",
               R"(C:\Games\x.exe)", "g", "g.json"},
    SwitchCase{"empty image path: BinaryName never matches", {profile("n", "n.json", {{Name, ""}})}, "t", "",
               "Default", "settings.json"},
    SwitchCase{"empty image path: BinaryPath searches the empty text", {profile("p", "p.json", {{Path, ""}})}, "t", "",
               "p", "p.json"},
    SwitchCase{"a dot matches one Cyrillic character", {profile("c", "c.json", {{Title, "Иг.а"}})}, "Игра", "", "c",
               "c.json"},
    SwitchCase{"Cyrillic case matters", {profile("c", "c.json", {{Title, "игра"}})}, "Игра", "", "Default",
               "settings.json"},
    SwitchCase{"a dot matches one Japanese character", {profile("j", "j.json", {{Title, "^ゲ.ム$"}})}, "ゲーム", "", "j",
               "j.json"},
    SwitchCase{"a stored profile with the id Default is never applied",
               {profile("Default", "stored-default.json", {{Title, "x"}})}, "x", "", "Default", "settings.json"}));

// ---------------------------------------------------------------- suspension and applying

TEST_F(Daemon, NothingIsAppliedWhileInitializing) {
    // false skips the first tick, and initialized is cleared again so that the daemon stays in its
    // start-up state.
    start(config_with({profile("a", "a.json", {{Title, "*"}})}), false);
    app->initialized = false;
    app->evaluate_triggers("title", kNotepad);
    EXPECT_TRUE(fake.writer_calls.empty());
    EXPECT_EQ(app->disabled_reason, DisabledReason::Initializing);
    // The wanted id is still worked out while applying is held back, so the first tick can apply
    // it later.
    EXPECT_EQ(app->active_profile_id_wanted, "a");
}

TEST_F(Daemon, TheFirstTickAppliesDefaultThenTheWantedProfile) {
    start(config_with({profile("a", "a.json", {{Title, "*"}})}), false);
    app->initialized = false;
    app->evaluate_triggers("title", kNotepad);  // arrives before the loop starts
    app->initialized = true;
    // One tick ends the start-up suspension. It applies the profile in force (Default) and then
    // the wanted one. Only the change to "a" is counted, which gives profile_switch_count 1.
    app->on_tick();
    EXPECT_EQ(fake.writer_arguments(), (std::vector<std::string>{"settings.json", "a.json"}));
    EXPECT_EQ(app->stats.profile_switch_count, 1u);
    const WriterCall& call = fake.writer_calls.front();
    EXPECT_EQ(call.working_dir, app->config.rawaccel_dir);
    // The writer is run from rawaccel_dir. Its path is that folder joined with a backslash and
    // writer.exe.
    EXPECT_EQ(call.program, app->config.rawaccel_dir + "\\writer.exe");
}

TEST_F(Daemon, LeavingTheGuiWindowAppliesTheProfileInForceThenTheWantedOne) {
    cfg::Config c = config_with({profile("game", "game.json", {{Name, "game.exe"}})});
    c.disable_when_glidewarp_gui_is = true;
    c.disable_when_glidewarp_gui_is_kind = cfg::RunningKind::ActiveWindow;
    start(c);
    // With the ActiveWindow kind, the GUI process in front suspends switching.
    app->evaluate_triggers("GlideWarp", R"(C:\GW\glidewarp_gui.exe)");
    EXPECT_EQ(app->disabled_reason, DisabledReason::GlideWarpGuiIsActiveWindow);
    // The calls made before this point are cleared, so only the two runs made when the suspension
    // ends are checked.
    fake.writer_calls.clear();

    app->evaluate_triggers("Game", R"(C:\G\game.exe)");
    // Leaving the suspension applies the profile in force (Default, from the first tick) and then
    // the wanted game profile. Only the second run counts as a switch.
    EXPECT_EQ(fake.writer_arguments(), (std::vector<std::string>{"settings.json", "game.json"}));
    EXPECT_EQ(app->stats.profile_switch_count, 1u);
}

struct GuiRuleCase {
    const char* what;
    bool rule;
    cfg::RunningKind kind;
    bool gui_process;
    bool gui_in_front;
    // std::nullopt means that switching is expected to stay on.
    std::optional<DisabledReason> reason;
};

void PrintTo(const GuiRuleCase& c, std::ostream* os) { *os << c.what; }

class GuiRule : public Daemon, public ::testing::WithParamInterface<GuiRuleCase> {};

TEST_P(GuiRule, SuspendsByKind) {
    const GuiRuleCase& c = GetParam();
    cfg::Config config = config_with({});
    config.disable_when_glidewarp_gui_is = c.rule;
    config.disable_when_glidewarp_gui_is_kind = c.kind;
    start(config);
    // The process list is set after start, so the Running kind is expected to see it through the
    // snapshot taken when triggers are evaluated.
    if (c.gui_process) fake.set_processes({"explorer.exe", "glidewarp_gui.exe"});
    app->evaluate_triggers("t", c.gui_in_front ? R"(C:\GW\glidewarp_gui.exe)" : kNotepad);
    EXPECT_EQ(app->disabled_reason, c.reason) << c.what;
}

// ActiveWindow needs the GUI in front. Running needs only its process. Neither kind has any effect
// while the rule is off.
INSTANTIATE_TEST_SUITE_P(Cases, GuiRule, ::testing::Values(
    GuiRuleCase{"rule off, GUI in front", false, cfg::RunningKind::ActiveWindow, true, true, std::nullopt},
    GuiRuleCase{"rule off, kind Running", false, cfg::RunningKind::Running, true, true, std::nullopt},
    GuiRuleCase{"ActiveWindow, GUI in front", true, cfg::RunningKind::ActiveWindow, true, true,
                DisabledReason::GlideWarpGuiIsActiveWindow},
    GuiRuleCase{"ActiveWindow, GUI in the background", true, cfg::RunningKind::ActiveWindow, true, false, std::nullopt},
    GuiRuleCase{"Running, GUI in the background", true, cfg::RunningKind::Running, true, false,
                DisabledReason::GlideWarpGuiIsRunning},
    GuiRuleCase{"Running, no GUI process", true, cfg::RunningKind::Running, false, false, std::nullopt}));

TEST_F(Daemon, RawAccelsProgramSuspendsSwitchingUntilItEnds) {
    start(config_with({profile("s", "stored.json", {{Name, "game.exe"}})}));
    app->evaluate_triggers("Game", R"(C:\G\game.exe)");
    fake.set_processes({"rawaccel.exe"});
    // The suspension follows the fake's process snapshot taken here, not anything carried by a
    // foreground event.
    app->refresh_rawaccel_running();
    app->evaluate_triggers("Desktop", R"(C:\Windows\explorer.exe)");
    EXPECT_EQ(app->disabled_reason, DisabledReason::RawAccelGuiIsRunning);
    fake.writer_calls.clear();
    // While suspended, a tick runs no writer even though the desktop window now wants Default.
    app->on_tick();
    EXPECT_TRUE(fake.writer_calls.empty());

    fake.set_processes({"explorer.exe"});
    app->refresh_rawaccel_running();  // the event's flag is not used: the snapshot decides
    app->on_tick();
    // Once the process is gone, the next tick re-applies stored.json, which was in force before
    // the suspension, and then Default for the desktop window.
    EXPECT_EQ(fake.writer_arguments(), (std::vector<std::string>{"stored.json", "settings.json"}));
}

TEST_F(Daemon, RawAccelsProgramInFrontSuspendsButADifferentlyCasedNameDoesNot) {
    start(config_with({}));
    app->evaluate_triggers("RawAccel", R"(C:\RawAccel\rawaccel.exe)");
    EXPECT_EQ(app->disabled_reason, DisabledReason::RawAccelGuiIsActiveWindow);
    // The name comparison is case-sensitive. A differently cased executable in front does not
    // suspend, and the same holds for a differently cased name in the process snapshot.
    app->evaluate_triggers("RawAccel", R"(C:\RawAccel\RawAccel.exe)");
    EXPECT_EQ(app->disabled_reason, std::nullopt);
    fake.set_processes({"RawAccel.exe"});
    app->refresh_rawaccel_running();
    EXPECT_FALSE(app->rawaccel_running);
}

TEST_F(Daemon, AWriterThatCannotStartShowsAToastAndIsNotRetried) {
    start(config_with({profile("a", "a.json", {{Title, "A"}})}));
    uint64_t next_id = 0;
    auto client = connect(next_id);
    // Discards the frames sent on connecting, so any frame read later comes from the switch.
    while (client.try_recv().ready()) {
    }
    // Saved so the test can show that a failed start leaves the recorded settings fingerprint
    // unchanged.
    const std::string fingerprint = app->active_profile_fingerprint;
    fake.writer_outcome = WriterRun::Outcome::FailedToStart;

    app->evaluate_triggers("A", kNotepad);
    // The id in force still moves to "a" even though the writer never started. That is why the
    // ticks below find nothing left to retry.
    EXPECT_EQ(app->active_profile_id, "a");
    ASSERT_EQ(fake.toasts.size(), 1u);
    EXPECT_EQ(fake.toasts[0], "ERROR: Failed to change profile: " + fake.writer_error);
    EXPECT_FALSE(client.try_recv().ready()) << "nothing is announced";
    EXPECT_EQ(app->active_profile_fingerprint, fingerprint);

    app->on_tick();
    app->on_tick();
    // Two calls: the Default run from the first tick and the failed run for "a".
    EXPECT_EQ(fake.writer_calls.size(), 2u) << "ticks do not retry";
}

TEST_F(Daemon, AMissingDriverRunsNothing) {
    fake.driver = false;
    start(config_with({profile("a", "a.json", {{Title, "A"}})}));
    app->evaluate_triggers("A", kNotepad);
    EXPECT_TRUE(fake.writer_calls.empty());
    EXPECT_EQ(app->active_profile_id, "a");
    // With no driver, the switch is recorded and counted, but no writer runs.
    EXPECT_EQ(app->stats.profile_switch_count, 1u);
}

TEST_F(Daemon, AWriterEndedAtTheBoundIsReportedAndTheNextApplyRuns) {
    // Empties the captured log, so only the lines written by this test are searched.
    log_capture.take();
    // A real file, so the fingerprint of profile a can depend on the file's content.
    write_bytes(home.scratch() / "a.json", "{\"a\": 1}");
    start(config_with({profile("a", settings_file("a.json"), {{Title, "A"}}), profile("b", "b.json", {{Title, "B"}})}));
    fake.writer_outcome = WriterRun::Outcome::Terminated;
    uint64_t next_id = 0;
    auto client = connect(next_id);
    announced(client);

    app->evaluate_triggers("A", kNotepad);
    const std::string log = log_capture.take();
    // The Terminated outcome is logged together with the pid the fake reports, writer_pid (4242).
    EXPECT_NE(log.find("ERROR glidewarp: writer.exe did not end in time --> terminated pid=4242"), std::string::npos)
        << log;
    // As for a writer that ended with a failure code: announced, and its file remembered.
    EXPECT_EQ(announced(client), std::vector<std::string>{"a"});
    // After a terminated writer, the fingerprint stored is that of profile a with the current
    // rawaccel_dir, as after a normal run.
    EXPECT_EQ(app->active_profile_fingerprint, cfg::profile_fingerprint(app->config.profiles[0], app->config.rawaccel_dir));

    fake.writer_outcome = WriterRun::Outcome::Finished;
    app->evaluate_triggers("B", kNotepad);
    EXPECT_EQ(fake.writer_arguments().back(), "b.json");
}

TEST_F(Daemon, ACostlyPatternIsReportedOnceAndTheNextProfileIsApplied) {
    log_capture.take();
    start(config_with({profile("slow", "slow.json", {{Title, "^(a+)+$"}}), profile("a", "a.json", {{Title, "a!"}})}));
    // 244 'a' characters followed by '!' can never satisfy ^(a+)+$, and trying every split of the
    // run of a's is what makes the pattern costly. The search is expected to be cut short so that
    // the next profile, "a!", is checked.
    const std::string title = std::string(244, 'a') + "!";
    app->evaluate_triggers(title, kNotepad);
    app->evaluate_triggers("Other", kNotepad);
    app->evaluate_triggers(title, kNotepad);
    // Runs in order: the first tick's Default, a.json for the long title, Default for "Other", and
    // a.json again.
    EXPECT_EQ(fake.writer_arguments(), (std::vector<std::string>{"settings.json", "a.json", "settings.json", "a.json"}));

    const std::string log = log_capture.take();
    // The same compiled pattern ran twice, but only one warning is expected.
    EXPECT_EQ(count_of(log, " WARN "), 1u) << log;
    EXPECT_NE(log.find(R"(profile="slow name" trigger="^(a+)+$")"), std::string::npos) << log;

    // Passing the same configuration in again compiles the patterns anew, so the next costly
    // search is reported once more.
    app->set_config(app->config);  // as a reload does: the patterns are compiled anew, and reported again
    app->evaluate_triggers(title, kNotepad);
    EXPECT_EQ(count_of(log_capture.take(), " WARN "), 1u);
}

TEST_F(Daemon, AnUnknownIdFallsBackToDefault) {
    start(config_with({profile("a", "a.json", {})}));
    // An id that no stored profile has, and the id "Default", both resolve to
    // cfg::default_profile().
    EXPECT_EQ(app->get_profile("gone"), *cfg::default_profile());
    EXPECT_EQ(app->get_profile("a").file, "a.json");
    EXPECT_EQ(app->get_profile("Default"), *cfg::default_profile());
}

// ---------------------------------------------------------------- configuration reload

class Reload : public Daemon {
protected:
    // Puts profile a in force with a settings file holding Output DPI 1000. The writer calls are
    // then cleared, so each test sees only the runs it causes.
    void SetUp() override {
        write_bytes(home.scratch() / "a.json", "{\"Output DPI\": 1000}");
        config = config_with({profile("a", settings_file("a.json"), {{Title, "A"}})});
        start(config);
        app->evaluate_triggers("A", kNotepad);
        ASSERT_EQ(app->active_profile_id, "a");
        fake.writer_calls.clear();
    }
    DebouncedResult batch(std::vector<FsEvent> events) { return DebouncedResult{std::move(events)}; }
    // A file event that names exactly the configuration file, with Modify as the default kind.
    FsEvent touched(FsEventKind kind = FsEventKind::Modify) { return FsEvent{kind, {app->config_path}}; }
    // The error form of a debounced result, which stands for a watch that has itself failed.
    DebouncedResult failed_watch() { return DebouncedResult{std::vector<std::string>{"the folder is gone"}}; }
    void tick_after(std::chrono::milliseconds delay) {
        // now() on the fake returns this field, so moving it forward is the only way the daemon
        // sees time pass.
        fake.clock += delay;
        app->on_tick();
    }
    // Holds what SetUp saved. Tests change it, save it, and compare the daemon's configuration
    // against it.
    cfg::Config config;
};

TEST_F(Reload, ASaveWithoutChangedSettingsReloadsButRunsNothing) {
    config.turn_baseline = 99;
    ASSERT_TRUE(cfg::save(config));
    // turn_baseline does not touch any settings file. The reload takes the new value, and no
    // writer runs.
    app->on_config_changed(batch({touched()}));
    EXPECT_EQ(app->config.turn_baseline, 99);
    EXPECT_TRUE(fake.writer_calls.empty());
}

TEST_F(Reload, AChangedSettingsFileOfTheProfileInForceIsAppliedOnce) {
    write_bytes(home.scratch() / "a.json", "{\"Output DPI\": 2000}");
    // Two events in one batch lead to a single reload and a single run of the changed file.
    app->on_config_changed(batch({touched(), touched(FsEventKind::Create)}));
    EXPECT_EQ(fake.writer_arguments(), std::vector<std::string>{settings_file("a.json")});
    app->on_config_changed(batch({touched()}));
    // The second reload finds the stored fingerprint equal to the file's, so the writer does not
    // run again.
    EXPECT_EQ(fake.writer_calls.size(), 1u) << "the fingerprint was stored";
}

TEST_F(Reload, WhileSuspendedTheChangedFileWaitsForTheSuspensionToEnd) {
    fake.set_processes({"rawaccel.exe"});
    app->refresh_rawaccel_running();
    app->on_tick();
    write_bytes(home.scratch() / "a.json", "{\"Output DPI\": 3000}");
    app->on_config_changed(batch({touched()}));
    // While suspended, the changed file is not applied. The tick after resume applies it once.
    EXPECT_TRUE(fake.writer_calls.empty());
    fake.processes.clear();
    app->refresh_rawaccel_running();
    app->on_tick();
    EXPECT_EQ(fake.writer_arguments(), std::vector<std::string>{settings_file("a.json")});
}

TEST_F(Reload, AnotherFileWithIdenticalContentRunsNothing) {
    write_bytes(home.scratch() / "b.json", "{\"Output DPI\": 1000}");
    config.profiles[0].file = settings_file("b.json");
    ASSERT_TRUE(cfg::save(config));
    app->on_config_changed(batch({touched()}));
    EXPECT_EQ(app->config.profiles[0].file, settings_file("b.json"));
    // The file path changed but its content is identical, so no writer runs. This shows the
    // fingerprint follows the content.
    EXPECT_TRUE(fake.writer_calls.empty());
}

TEST_F(Reload, OtherFilesAndAccessEventsChangeNothing) {
    config.turn_baseline = 5;
    ASSERT_TRUE(cfg::save(config));
    // An event for another file in the folder, and an Access event on the configuration file, are
    // both expected to leave the configuration alone. turn_baseline stays 0.
    app->on_config_changed(batch({FsEvent{FsEventKind::Modify, {app->config_path.parent_path() / "meta.bin"}},
                                  touched(FsEventKind::Access)}));
    EXPECT_EQ(app->config.turn_baseline, 0);
}

TEST_F(Reload, AnEventForTheFolderItselfReloads) {
    // The watch's buffer overflowed: any file in the folder may have changed.
    config.turn_baseline = 5;
    ASSERT_TRUE(cfg::save(config));
    app->on_config_changed(batch({FsEvent{FsEventKind::Other, {app->config_path.parent_path()}}}));
    EXPECT_EQ(app->config.turn_baseline, 5);
}

TEST_F(Reload, AWatchThatLostItsFolderWatchesItAnewAndTheFileBackIsReloaded) {
    ASSERT_TRUE(app->watch_config_folder());
    const std::filesystem::path folder = app->config_path.parent_path();
    // Removes the whole configuration folder, so the failed watch has nothing left to watch.
    std::filesystem::remove_all(folder);
    app->on_config_changed(failed_watch());
    // Two watches were set up: the first one, and the one set up again after the failure.
    EXPECT_EQ(fake.watched_folders, (std::vector<std::filesystem::path>{folder, folder}));
    EXPECT_EQ(fake.live_watches, 1) << "the failed watch is dropped";
    // The folder is made again, and the one reload writes the defaults there and takes them over.
    EXPECT_TRUE(std::filesystem::exists(app->config_path));
    // The reload wrote the defaults, which have no profiles, into the folder made again.
    EXPECT_TRUE(app->config.profiles.empty());

    ASSERT_TRUE(cfg::save(config));  // the user's file back
    app->on_config_changed(batch({touched(FsEventKind::Create)}));
    EXPECT_EQ(app->config, config);
}

// After a failure to watch again, the next try is expected later than 500 ms but by 1000 ms, and
// only when a tick finds it due.
TEST_F(Reload, AFolderThatCannotBeWatchedAgainIsTriedAgainLater) {
    ASSERT_TRUE(app->watch_config_folder());
    fake.fail_folder_watch = true;
    app->on_config_changed(failed_watch());
    EXPECT_EQ(fake.live_watches, 0);
    fake.fail_folder_watch = false;
    tick_after(std::chrono::milliseconds(500));
    EXPECT_EQ(fake.live_watches, 0) << "not before its delay";
    tick_after(std::chrono::milliseconds(500));
    EXPECT_EQ(fake.live_watches, 1);
}

struct HeldCase {
    const char* what;
    size_t open_failures;  // loads that fail as if another program held the file
    bool broken;           // the file holds bad YAML
    // Seconds after the file event at which loads happened. 0 is the load made inside
    // on_config_changed.
    std::vector<int> load_seconds;
    bool taken_over;
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.what; }

class HeldFile : public Reload, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldFile, AFileThatCouldNotBeOpenedIsTriedAgainAfterGrowingDelays) {
    const HeldCase& c = GetParam();
    config.turn_baseline = 5;
    ASSERT_TRUE(cfg::save(config));
    if (c.broken) write_bytes(app->config_path, "version: [");
    // Fills the fake's queue with this many copies of the same cause. Each load takes one until
    // the queue is empty.
    fake.open_failures.assign(c.open_failures, "Sharing violation. (os error 32)");
    // The loads counted during SetUp are left out.
    fake.config_loads = 0;
    app->on_config_changed(batch({touched()}));
    // One entry of 0 for each load made during on_config_changed itself.
    std::vector<int> load_seconds(fake.config_loads, 0);
    // One tick per simulated second for a minute. A load that happens during the tick of second s
    // is recorded as s.
    for (int second = 1; second <= 60; ++second) {
        tick_after(std::chrono::seconds(1));
        if (static_cast<size_t>(fake.config_loads) > load_seconds.size()) load_seconds.push_back(second);
    }
    EXPECT_EQ(load_seconds, c.load_seconds);
    EXPECT_EQ(app->config.turn_baseline, c.taken_over ? 5 : 0);
}

// Delays that double give loads at 0, 1, 3, 7 and 15 seconds. With three failures, the fourth load
// reads the file. With failures that never end, trying stops after the fifth load. A file with bad
// YAML did not fail to open, so it is not tried again.
INSTANTIATE_TEST_SUITE_P(Cases, HeldFile, ::testing::Values(
    HeldCase{"held for a few seconds: read once it is free", 3, false, {0, 1, 3, 7}, true},
    HeldCase{"held for good: given up after a few tries", 100, false, {0, 1, 3, 7, 15}, false},
    HeldCase{"broken: not tried again", 0, true, {0}, false}));

TEST_F(Reload, ABrokenFileKeepsTheConfigurationInForce) {
    write_bytes(app->config_path, "version: [");
    app->on_config_changed(batch({touched()}));
    // A file that cannot be parsed leaves the whole configuration in force, and nothing is
    // applied.
    EXPECT_EQ(app->config, config);
    EXPECT_TRUE(fake.writer_calls.empty());
}

class HostileReload : public Reload, public ::testing::WithParamInterface<testing_support::HostileConfig> {};

TEST_P(HostileReload, KeepsTheConfigurationInForce) {
    write_bytes(app->config_path, GetParam().text);
    app->on_config_changed(batch({touched()}));
    EXPECT_EQ(app->config, config);
    app->evaluate_triggers("other", kNotepad);
    // After a rejected reload, the old profile a with the trigger "A" still decides. A window
    // titled "other" therefore gets Default, which is the only writer run.
    EXPECT_EQ(fake.writer_arguments(), std::vector<std::string>{"settings.json"});
}

// The cases are named by each hostile file's name field.
INSTANTIATE_TEST_SUITE_P(Files, HostileReload, ::testing::ValuesIn(testing_support::hostile_configs()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Reload, ADeletedFileIsWrittenAgainWithDefaultsAndTakenOver) {
    std::filesystem::remove(app->config_path);
    app->on_config_changed(batch({touched(FsEventKind::Remove)}));
    EXPECT_TRUE(std::filesystem::exists(app->config_path));
    // The deleted file is written again with defaults, and those defaults, which have no profiles,
    // are taken over.
    EXPECT_TRUE(app->config.profiles.empty());
}

TEST_F(Reload, TriggersChangeTheWantedProfileOnlyAtTheNextForegroundChange) {
    config.profiles.push_back(profile("b", "b.json", {{Title, "A"}}));
    // Puts "b" first, with the same trigger as "a". The order alone then decides which profile the
    // window gets.
    std::swap(config.profiles[0], config.profiles[1]);
    ASSERT_TRUE(cfg::save(config));
    app->on_config_changed(batch({touched()}));
    // Neither the reload nor a tick evaluates the triggers again. Only the next foreground change
    // does.
    app->on_tick();
    EXPECT_EQ(app->active_profile_id, "a");
    app->evaluate_triggers("A", kNotepad);
    EXPECT_EQ(app->active_profile_id, "b");
}

// A reload that removes a profile the daemon still refers to: the built-in profile takes its
// place once, and every GUI is told so.

class VanishedProfile : public Reload {
protected:
    // Suspends through the process snapshot plus a tick, then checks that a suspension reason is
    // set.
    void suspend() {
        fake.set_processes({"rawaccel.exe"});
        app->refresh_rawaccel_running();
        app->on_tick();
        ASSERT_TRUE(app->disabled_reason);
    }
    // Ends the suspension without a tick. Each test decides when its ticks run.
    void resume() {
        fake.processes.clear();
        app->refresh_rawaccel_running();
    }
    void save_and_reload(std::vector<Profile> profiles) {
        config.profiles = std::move(profiles);
        ASSERT_TRUE(cfg::save(config));
        app->on_config_changed(batch({touched()}));
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) app->on_tick();
    }
};

TEST_F(VanishedProfile, AWantedProfileRemovedWhileSuspendedIsReplacedByDefaultOnce) {
    save_and_reload({config.profiles[0], profile("b", settings_file("b.json"), {{Title, "B"}})});
    uint64_t next_id = 0;
    auto gui = connect(next_id);
    suspend();
    app->evaluate_triggers("B", kNotepad);
    ASSERT_EQ(app->active_profile_id_wanted, "b");
    // Removes "b" while it is the wanted profile and switching is suspended.
    save_and_reload({config.profiles[0]});
    announced(gui);
    const uint64_t switches = app->stats.profile_switch_count;

    resume();
    // Several ticks, to show that replacing the removed profile with Default happens only once.
    ticks(5);
    EXPECT_EQ(fake.writer_arguments(), (std::vector<std::string>{settings_file("a.json"), "settings.json"}))
        << "the profile in force again, then Default, then nothing more";
    EXPECT_EQ(app->stats.profile_switch_count, switches + 1);
    // The connected GUI is told a, which is in force again, and then Default, which replaced the
    // removed "b".
    EXPECT_EQ(announced(gui), (std::vector<std::string>{"a", "Default"}));
    // A new client is first told Default and then gets the UpdateAvailable message.
    EXPECT_EQ(announced(connect(next_id)), (std::vector<std::string>{"Default", "UpdateAvailable"}));
}

struct VanishedCase {
    const char* what;
    bool suspended;
};

void PrintTo(const VanishedCase& c, std::ostream* os) { *os << c.what; }

class ProfileInForceRemoved : public VanishedProfile, public ::testing::WithParamInterface<VanishedCase> {};

TEST_P(ProfileInForceRemoved, EveryGuiIsToldDefault) {
    uint64_t next_id = 0;
    auto gui = connect(next_id);
    announced(gui);
    if (GetParam().suspended) suspend();
    // Removes every profile, including "a", which is in force.
    save_and_reload({});
    if (GetParam().suspended) {
        EXPECT_TRUE(fake.writer_calls.empty());
        resume();
    }
    ticks(3);
    EXPECT_EQ(fake.writer_arguments(), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(announced(gui), std::vector<std::string>{"Default"});
    EXPECT_EQ(announced(connect(next_id)), (std::vector<std::string>{"Default", "UpdateAvailable"}))
        << "a GUI that connects later";
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileInForceRemoved,
                         ::testing::Values(VanishedCase{"while switching", false},
                                           VanishedCase{"while suspended", true}));

// ---------------------------------------------------------------- statistics

TEST_F(Daemon, StartCountsTheBootAndSavesCountsAndRunningTime) {
    // Two profiles with two triggers in all: one WindowTitle and one BinaryName. These counts are
    // checked in the saved statistics below.
    cfg::Config c = config_with({profile("a", "a.json", {{Title, "t"}, {Name, "n"}}), profile("b", "b.json", {})});
    start(c, false);
    EXPECT_EQ(app->stats.boot_count, 1u);
    EXPECT_EQ(app->stats.version, 1u);
    // A start counts one boot, with statistics version 1 and an installation id of 16 characters.
    EXPECT_EQ(app->stats.client_id.size(), 16u);

    fake.clock += std::chrono::milliseconds(60500);
    app->on_tick();  // 60 whole seconds since the start: saved
    auto saved = stats::load();
    ASSERT_TRUE(saved) << saved.error().debug();
    // 60 500 ms are stored as 60.5 s, so the fraction is kept.
    EXPECT_DOUBLE_EQ(saved->total_running_time_sec, 60.5);
    EXPECT_EQ(saved->profile_count, 2u);
    EXPECT_EQ(saved->trigger_count, 2u);
    EXPECT_EQ(saved->trigger_window_title_count, 1u);
    EXPECT_EQ(saved->trigger_binary_path_count, 0u);
    EXPECT_EQ(saved->trigger_binary_name_count, 1u);

    // The next start keeps the installation's id and counts on.
    auto second = DaemonApp::create(fake);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->stats.client_id, saved->client_id);
    EXPECT_EQ(second->stats.boot_count, 2u);
}

TEST_F(Daemon, CountersAtTheirMaximumStayThere) {
    stats::Stats stored;
    stored.client_id = std::string(16, 'c');
    // Counters already at UINT64_MAX are expected to stay there, after a boot and after a switch.
    stored.boot_count = UINT64_MAX;
    stored.profile_switch_count = UINT64_MAX;
    std::filesystem::create_directories(cfg::config_dir());
    ASSERT_TRUE(stats::save(stored));
    start(config_with({profile("a", "a.json", {{Title, "A"}})}));
    EXPECT_EQ(app->stats.boot_count, UINT64_MAX);
    app->evaluate_triggers("A", kNotepad);
    ASSERT_EQ(app->active_profile_id, "a");
    EXPECT_EQ(app->stats.profile_switch_count, UINT64_MAX);
}

TEST_F(Daemon, TheTickSavesOnlyAfterAMinute) {
    start(config_with({}));
    fake.clock += std::chrono::seconds(59);
    app->on_tick();
    // stats::load fails while nothing has been saved yet. At 59 s no save has happened.
    EXPECT_FALSE(stats::load());
    fake.clock += std::chrono::seconds(1);
    app->on_tick();
    EXPECT_TRUE(stats::load());
}

TEST_F(Daemon, ExitSavesTheStatisticsAndEndsWithStatusZero) {
    start(config_with({}));
    // The fake's end_process throws ProcessEnded, so exit can be observed. If exit returned, FAIL
    // would report it.
    try {
        app->exit();
        FAIL() << "exit returned";
    } catch (const ProcessEnded& e) {
        EXPECT_EQ(e.status, 0);
    }
    auto saved = stats::load();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->boot_count, 1u);
}

// ---------------------------------------------------------------- clients, GUI, updates

TEST_F(Daemon, ANewClientGetsTheActiveProfileThenTheUpdateState) {
    start(config_with({}));
    uint64_t next_id = 0;
    auto first = connect(next_id);
    auto second = connect(next_id);
    // The ids follow the order of acceptance from 0, and next_id ends one past the last id.
    EXPECT_EQ(fake.clients[0].id, 0u);
    EXPECT_EQ(fake.clients[1].id, 1u);
    EXPECT_EQ(next_id, 2u);
    for (auto* q : {&first, &second}) {
        auto a = q->try_recv();
        auto b = q->try_recv();
        ASSERT_TRUE(a.ready() && b.ready());
        // Compared byte for byte, so any change to how this first frame is encoded shows up here.
        EXPECT_EQ(*a.item, (Frame{0x0B, 0x2A, 0x09, 0x0A, 0x07, 'D', 'e', 'f', 'a', 'u', 'l', 't'}));
        // The second frame every new client gets. The update test compares against the same bytes
        // when no update is announced.
        EXPECT_EQ(*b.item, (Frame{0x02, 0x32, 0x00}));
    }
}

TEST_F(Daemon, AClientThatLeftAtOnceDoesNotDisturb) {
    start(config_with({}));
    uint64_t next_id = 0;
    fake.clients_leave_at_once = true;  // its task ended before the first frames were queued
    app->accept(AcceptResult{std::make_unique<FakeConnection>(), {}}, next_id);
    // A broadcast to a client whose receiving end was dropped is expected not to fail.
    app->broadcast(ipc::Ipc{ipc::Message{ipc::IpcPing{1}}});
    EXPECT_FALSE(app->on_app_event(IpcDisconnect{0}));
    // The client whose queue was already gone is not kept, but its id 0 stays used, so the next
    // client gets 1.
    EXPECT_TRUE(app->clients.empty());
    fake.clients_leave_at_once = false;
    auto next = connect(next_id);
    EXPECT_EQ(fake.clients.back().id, 1u);
    EXPECT_TRUE(next.try_recv().ready());
}

TEST_F(Daemon, BroadcastSkipsAClientWhoseTaskHasEnded) {
    start(config_with({profile("a", "a.json", {{Title, "A"}})}));
    uint64_t next_id = 0;
    auto staying = connect(next_id);
    connect(next_id);
    fake.clients[1].rx = {};  // the second client's task has ended; its disconnect is not handled yet
    while (staying.try_recv().ready()) {
    }
    app->evaluate_triggers("A", kNotepad);
    auto got = staying.try_recv();
    ASSERT_TRUE(got.ready());
    // The client that stayed gets the ActiveProfileChanged frame for "a", even though the other
    // client is gone.
    EXPECT_EQ(*got.item, ipc::encode_frame(ipc::Ipc{ipc::Message{ipc::IpcActiveProfileChanged{"a"}}}));
}

TEST_F(Daemon, AClientThatStopsReadingIsLetGoAndSwitchingGoesOn) {
    start(config_with({profile("a", "a.json", {{Title, "A"}})}));
    uint64_t next_id = 0;
    connect(next_id);  // never reads
    auto reader = connect(next_id);
    // Empties the captured log before the switches, so the queue-full error can be counted
    // exactly.
    LogCapture::get().take();

    // More switches than the silent client's queue holds; each one is broadcast.
    constexpr size_t kSwitches = kClientQueueCapacity + 10;
    // Switches on another thread so that this thread can keep reading. If the daemon blocked on
    // the silent client's full queue, the future would never be ready.
    auto switching = std::async(std::launch::async, [&] {
        for (size_t i = 0; i < kSwitches; ++i) app->evaluate_triggers(i % 2 == 0 ? "A" : "B", kNotepad);
    });
    size_t received = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (switching.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
        // Short waits, so the loop checks often whether the switching has finished or the deadline
        // has passed.
        if (reader.recv_for(std::chrono::milliseconds(10)).ready()) ++received;
    }
    if (switching.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        ADD_FAILURE() << "the loop waits for the client that does not read";
        // After the failure, the silent queue is drained so that a blocked send can finish and the
        // future can be waited on.
        while (fake.clients[0].rx.try_recv().ready()) {
        }
        switching.wait();
        return;
    }
    while (reader.try_recv().ready()) ++received;

    // One Default run from the first tick, plus one run per switch.
    EXPECT_EQ(fake.writer_count(), 1 + kSwitches);
    // The two frames sent on connecting, plus one ActiveProfileChanged frame per switch.
    EXPECT_EQ(received, 2 + kSwitches) << "the other client gets every frame";
    EXPECT_TRUE(*static_cast<FakeConnection&>(*fake.clients[0].connection).closed);
    EXPECT_FALSE(*static_cast<FakeConnection&>(*fake.clients[1].connection).closed);
    EXPECT_FALSE(app->clients.contains(0));
    EXPECT_TRUE(app->clients.contains(1));
    const std::string log = LogCapture::get().take();
    // The silent client is expected to be let go exactly once, even though more frames were sent
    // to it after its queue filled.
    EXPECT_EQ(count_of(log, " ERROR glidewarp: ipc client queue full, disconnecting client_id=0\n"), 1u) << log;
    // Its task then ends as usual; the late disconnect changes nothing more.
    app->on_app_event(IpcDisconnect{0});
    EXPECT_TRUE(app->clients.contains(1));
}

TEST_F(Daemon, PastSixtyFourClientsANewConnectionIsClosedAtOnce) {
    start(config_with({}));
    uint64_t next_id = 0;
    // Fills the table up to kMaxIpcClients. The checks below expect that limit to be 64.
    for (size_t i = 0; i < kMaxIpcClients; ++i) connect(next_id);
    LogCapture::get().take();

    auto extra = std::make_unique<FakeConnection>();
    // A copy of the shared flag outlives the connection object. It becomes true once the daemon
    // has destroyed the connection.
    const auto released = extra->released;
    app->accept(AcceptResult{std::move(extra), {}}, next_id);
    EXPECT_TRUE(*released) << "the connection is closed at once";
    EXPECT_EQ(app->clients.size(), 64u);
    EXPECT_EQ(fake.client_count(), 64u);
    EXPECT_EQ(next_id, 64u) << "a refused connection takes no id";
    EXPECT_NE(LogCapture::get().take().find(" ERROR glidewarp: ipc connection refused: too many clients clients=64\n"),
              std::string::npos);

    // Once a client has left, the next one is served.
    app->on_app_event(IpcDisconnect{5});
    auto later = connect(next_id);
    EXPECT_EQ(fake.clients.back().id, 64u);
    EXPECT_TRUE(later.try_recv().ready());
}

TEST_F(Daemon, AClientWhoseThreadCannotStartIsForgottenAtOnce) {
    start(config_with({}));
    uint64_t next_id = 0;
    LogCapture::get().take();
    fake.client_threads_fail = true;
    // The thread cannot start, so no client entry is kept. The log names the id 0 that this try
    // used.
    app->accept(AcceptResult{std::make_unique<FakeConnection>(), {}}, next_id);
    EXPECT_TRUE(app->clients.empty());
    EXPECT_NE(LogCapture::get().take().find(
                  " ERROR glidewarp: failed to spawn thread client_id=0 err=Resource temporarily unavailable\n"),
              std::string::npos);

    fake.client_threads_fail = false;
    auto next = connect(next_id);
    EXPECT_EQ(app->clients.size(), 1u);
    // The failed try still used id 0, so the next client gets 1.
    EXPECT_TRUE(app->clients.contains(1));
    EXPECT_TRUE(next.try_recv().ready());
}

TEST_F(Daemon, DisconnectForgetsTheGuiWindowWhicheverClientLeft) {
    start(config_with({}));
    // A handle of 0 is stored as 0, not treated as absent.
    app->on_app_event(IpcSetHwnd{0});
    EXPECT_EQ(app->gui_hwnd, 0u);
    app->on_app_event(IpcSetHwnd{1234});
    EXPECT_EQ(app->gui_hwnd, 1234u);
    // Any client's disconnect clears the stored handle, even when no client with id 7 is
    // connected.
    app->on_app_event(IpcDisconnect{7});
    EXPECT_EQ(app->gui_hwnd, std::nullopt);
}

TEST_F(Daemon, ShowRaisesARunningGuiOrStartsOne) {
    start(config_with({}));
    // No GUI process is running, so one is started.
    app->show_gui();
    EXPECT_EQ(fake.gui_spawns, 1);
    fake.set_processes({"glidewarp_gui.exe"});
    app->show_gui();
    // The process is now listed, so show_gui starts nothing. With no handle known, nothing is
    // raised either.
    EXPECT_EQ(fake.gui_spawns, 1);
    EXPECT_TRUE(fake.foreground_requests.empty()) << "no handle known: nothing to raise";
    app->on_app_event(IpcSetHwnd{42});
    app->on_app_event(TrayMenuShow{});
    // Once a handle is known, TrayMenuShow asks for that window to be brought to the front.
    EXPECT_EQ(fake.foreground_requests, std::vector<uint64_t>{42});
}

struct UpdateCase {
    const char* version;
    bool announced;
};

void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.version; }

class Update : public Daemon, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(Update, OnlyANewerVersionIsAnnounced) {
    start(config_with({}));
    uint64_t next_id = 0;
    auto client = connect(next_id);
    // Discards the frames sent on connecting.
    while (client.try_recv().ready()) {
    }
    app->on_latest_version(*semver::parse(GetParam().version));
    auto frame = client.try_recv();
    // The answer is broadcast whether or not it names a newer version.
    ASSERT_TRUE(frame.ready()) << "every answer is broadcast";
    if (GetParam().announced) {
        EXPECT_EQ(fake.toasts, std::vector<std::string>{std::string("[INFO] Update available: ") + GetParam().version});
        EXPECT_EQ(*frame.item, ipc::encode_frame(ipc::Ipc{ipc::Message{ipc::IpcUpdateAvailable{GetParam().version}}}));
        auto later = connect(next_id);
        // Skips a later client's first frame, so the next one is its update frame.
        later.try_recv();
        EXPECT_EQ(*later.try_recv().item, *frame.item) << "later clients learn it too";
    } else {
        EXPECT_TRUE(fake.toasts.empty());
        EXPECT_EQ(*frame.item, (Frame{0x02, 0x32, 0x00}));
    }
}

// By semantic versioning, 3.4.0-rc.1 comes before 3.4.0, and build metadata such as +build.7 does
// not make a version newer. The cases expect only 3.5.0 and 3.4.1-beta.1 to be announced.
INSTANTIATE_TEST_SUITE_P(Cases, Update, ::testing::Values(UpdateCase{"3.5.0", true}, UpdateCase{"3.4.1-beta.1", true},
                                                          UpdateCase{"3.4.0", false}, UpdateCase{"3.4.0-rc.1", false},
                                                          UpdateCase{"3.4.0+build.7", false},
                                                          UpdateCase{"3.3.9", false}));

// ---------------------------------------------------------------- the event loop

class Loop : public Daemon {
protected:
    std::thread loop;
    Status result;
    chan::Sender<AppEvent> events;

    void run_in_background() {
        // Keeps its own copy of the sender, so the test and TearDown can still post events once
        // run owns the loop.
        events = app->app_tx;
        loop = std::thread([this] { result = app->run(); });
    }
    template <class Pred>
    bool eventually(Pred pred) {
        // Polls up to 500 times, 10 ms apart: about five seconds before giving up.
        for (int i = 0; i < 500; ++i) {
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // A test that failed before stopping the loop still sends Exit and joins. A joinable
    // std::thread destroyed with the fixture would end the process.
    void TearDown() override {
        if (loop.joinable()) {
            events.send(TrayMenuExit{});
            loop.join();
        }
    }
};

TEST_F(Loop, StartsItsSourcesAppliesDefaultAtOnceAndEndsOnExit) {
    start(config_with({profile("a", "a.json", {{Title, "A"}})}), false);
    app->initialized = false;
    run_in_background();
    // Default is applied when run starts, even though initialized was false.
    ASSERT_TRUE(eventually([&] { return fake.writer_count() == 1; }));
    EXPECT_EQ(fake.writer_arguments(), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(fake.watcher_starts, 1);
    EXPECT_EQ(fake.menu_loops, 1);
    // Each start step of run is expected to happen exactly once.
    EXPECT_EQ(fake.version_checks, 1);

    fake.watch_tx.send(win::ForegroundChanged{"A", kNotepad});
    ASSERT_TRUE(eventually([&] { return fake.writer_count() == 2; }));
    EXPECT_EQ(fake.writer_arguments().back(), "a.json");

    events.send(TrayMenuExit{});
    loop.join();
    EXPECT_TRUE(result);
}

TEST_F(Loop, OfSeveralQueuedForegroundChangesOnlyTheNewestIsEvaluated) {
    std::vector<Profile> profiles;
    for (const char* id : {"a", "b", "c", "d", "e"})
        profiles.push_back(profile(id, std::string(id) + ".json", {{Title, std::string("^") + id + "$"}}));
    start(config_with(profiles), false);
    // All five events are queued before the loop starts. Only the newest, "e", is expected to be
    // evaluated.
    for (const char* title : {"a", "b", "c", "d", "e"}) fake.watch_tx.send(win::ForegroundChanged{title, kNotepad});
    run_in_background();
    ASSERT_TRUE(eventually([&] {
        const auto args = fake.writer_arguments();
        return !args.empty() && args.back() == "e.json";
    }));
    EXPECT_EQ(fake.writer_arguments(), (std::vector<std::string>{"settings.json", "e.json"}));
}

struct StopCase {
    const char* what;
    bool ctrl_c;  // else "Exit"
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.what; }

class StopWhileWriting : public Loop, public ::testing::WithParamInterface<StopCase> {};

// Leaving the start-up suspension runs the writer twice in one handler: the profile in force,
// then the wanted one. A stop chosen during the first starts no second.
TEST_P(StopWhileWriting, StartsNoFurtherWriter) {
    start(config_with({profile("a", "a.json", {{Title, "A"}})}), false);
    app->initialized = false;
    app->evaluate_triggers("A", kNotepad);
    // Runs inside the fake's run_writer during the first run. It clears itself, so it acts only
    // once.
    fake.while_writing = [this] {
        // Queued before the stop, to check that events already waiting are still handled.
        events.send(IpcSetHwnd{7});
        if (GetParam().ctrl_c)
            fake.ctrl_c_tx.send(true);
        else
            events.send(TrayMenuExit{});
        fake.while_writing = nullptr;
    };
    run_in_background();
    // Joins without sending anything. The loop has to end on the stop posted from inside the
    // writer.
    loop.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(fake.writer_arguments(), std::vector<std::string>{"settings.json"});
    if (!GetParam().ctrl_c) {
        EXPECT_EQ(app->gui_hwnd, 7u) << "the events queued before Exit are handled";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StopWhileWriting,
                         ::testing::Values(StopCase{"Exit", false}, StopCase{"Ctrl-C", true}));

TEST_F(Loop, CtrlCEndsTheLoopNormally) {
    start(config_with({}), false);
    run_in_background();
    fake.ctrl_c_tx.send(true);
    loop.join();
    EXPECT_TRUE(result);
}

TEST_F(Loop, AClosedWatchChannelEndsTheLoopWithAnError) {
    start(config_with({}), false);
    // Dropping the test's sender closes the channel. The loop's error then names watch_channel.
    fake.watch_tx = {};
    run_in_background();
    loop.join();
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message().find("watch_channel"), std::string::npos);
}

TEST_F(Loop, AFailedStartStepEndsTheLoopWithItsError) {
    start(config_with({}), false);
    fake.fail_ipc_server = true;
    // run is called directly on this thread, because a failed start step makes it return at once
    // with that step's error.
    EXPECT_EQ(app->run().error().message(), "All pipe instances are busy. (os error 231)");
    fake.fail_ipc_server = false;
    fake.fail_folder_watch = true;
    EXPECT_EQ(app->run().error().message(), "failed to watch the folder");
}

TEST_F(Loop, AcceptsConnectionsFromTheListener) {
    start(config_with({}), false);
    run_in_background();
    ASSERT_TRUE(eventually([&] { return fake.listening(); }));
    // A failed accept comes first. It is expected to take no id and make no client.
    fake.accept_tx.send(AcceptResult{nullptr, "accept failed"});
    fake.accept_tx.send(AcceptResult{std::make_unique<FakeConnection>(), {}});
    fake.accept_tx.send(AcceptResult{std::make_unique<FakeConnection>(), {}});
    ASSERT_TRUE(eventually([&] { return fake.client_count() == 2; }));
    // The loop thread may still be pushing into fake.clients, so it is read under the fake's
    // mutex.
    std::lock_guard lk(fake.m);
    EXPECT_EQ(fake.clients[1].id, 1u) << "a failed accept takes no id";
}

}  // namespace
