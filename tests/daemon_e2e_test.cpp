// glidewarp.exe end to end under Wine: a RawAccel folder whose writer.exe is a stand-in that
// logs its runs, the driver file in place, and test windows driving the foreground.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "cfg.h"
#include "os.h"
#include "stats/stats.h"
#include "temp_home.h"
#include "daemon_harness.h"
#include "pipe_test_client.h"
#include "test_window_client.h"
#include "utf.h"
#include "win_gui/handle.h"

using namespace std::chrono_literals;
using testing_support::read_bytes;
using testing_support::write_bytes;
namespace fs = std::filesystem;

namespace {

using harness::eventually;
using harness::Process;

// These are the first two frames every served client must read; served_client compares them byte
// for byte.
const pipe_test::Bytes kActiveDefault = {0x0B, 0x2A, 0x09, 0x0A, 0x07, 'D', 'e', 'f', 'a', 'u', 'l', 't'};
const pipe_test::Bytes kNoUpdate = {0x02, 0x32, 0x00};

// Each test gets a fresh temporary home and a settings folder of its own. The daemon is started
// from home.scratch().
class DaemonE2E : public ::testing::Test {
protected:
    testing_support::TempHome home;
    harness::RawAccelFolder place{home.scratch() / "Raw Accel"};
    // This binds to place.path, so it must be declared after place, since members are initialized
    // in declaration order.
    const fs::path& rawaccel = place.path;
    Process daemon;

    // Killing here means a test that fails midway does not leave a daemon running, which would
    // make the next test's daemon the second one.
    void TearDown() override { daemon.kill(); }

    cfg::Config config() { return place.config(); }

    // The configuration is saved before the start so the daemon reads it at launch. A failed
    // ASSERT here ends only this helper; the test goes on and fails at its next check.
    void start_daemon(const cfg::Config& c) {
        ASSERT_TRUE(cfg::save(c));
        daemon = Process::start(GW_DAEMON_EXE, home.scratch());
        ASSERT_TRUE(daemon.handle) << "glidewarp.exe did not start";
    }

    std::vector<harness::WriterRun> writer_runs() { return harness::writer_runs(rawaccel); }

    std::vector<std::string> writer_files() {
        std::vector<std::string> out;
        for (const auto& r : writer_runs()) out.push_back(r.argument);
        return out;
    }

    // The whole list is compared in order, so an extra or repeated run fails as surely as a
    // missing one; eventually retries until it matches or gives up.
    bool writer_files_become(const std::vector<std::string>& expected) {
        return eventually([&] { return writer_files() == expected; });
    }

    std::string daemon_log() { return read_bytes(home.roaming() / "glidewarp" / "glidewarp.log"); }

    size_t log_count(const std::string& text) {
        const std::string log = daemon_log();
        size_t n = 0;
        // The search resumes at at + 1, so overlapping matches count: "aa" in "aaa" gives 2.
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }

    // Lines of that level that hold `text`.
    size_t log_count_at(const std::string& level, const std::string& text) {
        std::istringstream lines(daemon_log());
        size_t n = 0;
        for (std::string line; std::getline(lines, line);)
            if (line.find(" " + level) != std::string::npos && line.find(text) != std::string::npos) ++n;
        return n;
    }

    void choose_exit() { ASSERT_TRUE(harness::choose_tray_exit()); }

    // A client of the daemon's pipe that has read its two first frames; none when refused.
    std::optional<pipe_test::Client> served_client() {
        // A connection whose first frames differ, or that closes before sending them, counts as
        // not served.
        auto client = pipe_test::Client::connect("glidewarp_sock", 20'000);
        if (!client || client->read_exact(kActiveDefault.size()) != kActiveDefault ||
            client->read_exact(kNoUpdate.size()) != kNoUpdate)
            return std::nullopt;
        return client;
    }
};

// Three writer runs (at start, for the game window, then for the other window) give
// profile_switch_count 2, so the apply at start is not counted as a switch.
TEST_F(DaemonE2E, FollowsTheWindowInFrontAndExitsCleanly) {
    start_daemon(config());
    ASSERT_TRUE(writer_files_become({"settings.json"})) << daemon_log();
    const harness::WriterRun first = writer_runs().front();
    // args 1 shows that the settings file is passed as the only argument, and the run's working
    // directory must be the settings folder.
    EXPECT_EQ(first.args, 1);
    EXPECT_EQ(fs::path(utf::widen(first.working_dir)), rawaccel);

    TestWindowProgram windows;
    ASSERT_TRUE(windows.ready()) << windows.failure();
    EXPECT_EQ(windows.command("open g GW-Game window"), "ok open g");
    ASSERT_TRUE(writer_files_become({"settings.json", "game.json"})) << daemon_log();
    EXPECT_EQ(windows.command("open o Something else"), "ok open o");
    ASSERT_TRUE(writer_files_become({"settings.json", "game.json", "settings.json"})) << daemon_log();

    choose_exit();
    EXPECT_EQ(daemon.wait_exit(20s), 0u);
    auto saved = stats::load();
    ASSERT_TRUE(saved) << "meta.bin is saved on exit";
    EXPECT_EQ(saved->boot_count, 1u);
    EXPECT_EQ(saved->profile_switch_count, 2u);
    EXPECT_EQ(saved->profile_count, 1u);
}

TEST_F(DaemonE2E, RawAccelsProgramInFrontSuspendsSwitching) {
    // A test window program copied under this name is what the daemon must treat as the settings
    // program in front.
    fs::copy_file(GW_TEST_WINDOW_EXE, home.scratch() / "rawaccel.exe");
    start_daemon(config());
    ASSERT_TRUE(writer_files_become({"settings.json"})) << daemon_log();
    TestWindowProgram windows;
    ASSERT_TRUE(windows.ready()) << windows.failure();
    EXPECT_EQ(windows.command("open g GW-Game"), "ok open g");
    ASSERT_TRUE(writer_files_become({"settings.json", "game.json"}));

    TestWindowProgram settings_program(home.scratch() / "rawaccel.exe");
    ASSERT_TRUE(settings_program.ready()) << settings_program.failure();
    EXPECT_EQ(settings_program.command("open r RawAccel"), "ok open r");
    // Exactly one log line shows the suspension was entered once, not once per foreground report.
    ASSERT_TRUE(eventually([&] { return log_count("Some(RawAccelGuiIsActiveWindow)") == 1; })) << daemon_log();
    EXPECT_EQ(windows.command("open o Other"), "ok open o");
    // Leaving the suspension applies the profile in force again, then the wanted one.
    ASSERT_TRUE(writer_files_become({"settings.json", "game.json", "game.json", "settings.json"})) << daemon_log();
}

// With the settings program already running at start, there is no writer run at all, not even the
// first one, yet the wanted profile still changes in the log.
TEST_F(DaemonE2E, ARunningRawAccelProgramSuspendsSwitchingFromTheStart) {
    fs::copy_file(GW_TEST_WINDOW_EXE, home.scratch() / "rawaccel.exe");
    TestWindowProgram settings_program(home.scratch() / "rawaccel.exe");
    ASSERT_TRUE(settings_program.ready()) << settings_program.failure();
    start_daemon(config());
    TestWindowProgram windows;
    ASSERT_TRUE(windows.ready()) << windows.failure();
    EXPECT_EQ(windows.command("open g GW-Game"), "ok open g");
    ASSERT_TRUE(eventually([&] { return log_count("active_profile_id_wanted: Default --> 01JGAME") == 1; }))
        << daemon_log();
    EXPECT_TRUE(writer_runs().empty());
    EXPECT_EQ(log_count("Some(RawAccelGuiIsRunning)"), 1u);
}

// A configuration change alone triggers a reload without a rerun. Only when the settings file's
// bytes differ does the writer run again, hence one run after turn_baseline 1234 and two after the
// new settings.json.
TEST_F(DaemonE2E, ASavedConfigurationIsReloadedAndTheWriterRerunOnlyForChangedBytes) {
    cfg::Config c = config();
    start_daemon(c);
    ASSERT_TRUE(writer_files_become({"settings.json"})) << daemon_log();

    c.turn_baseline = 1234;
    ASSERT_TRUE(cfg::save(c));
    ASSERT_TRUE(eventually([&] { return log_count("config reloaded") == 1; })) << daemon_log();
    EXPECT_EQ(writer_files(), std::vector<std::string>{"settings.json"});

    write_bytes(rawaccel / "settings.json", "{\"profiles\": [{\"Output DPI\": 1500}]}");
    c.turn_baseline = 99;
    ASSERT_TRUE(cfg::save(c));
    ASSERT_TRUE(eventually([&] { return log_count("config reloaded") == 2; })) << daemon_log();
    ASSERT_TRUE(writer_files_become({"settings.json", "settings.json"})) << daemon_log();
}

TEST_F(DaemonE2E, ADeletedConfigFolderIsWatchedAgainAndTheFileBackIsReloaded) {
    cfg::Config c = config();
    start_daemon(c);
    ASSERT_TRUE(writer_files_become({"settings.json"})) << daemon_log();

    // Deleted as Explorer deletes: moved into the recycle bin, which is then emptied.
    const fs::path bin = home.scratch() / "Recycle Bin";
    fs::create_directories(bin);
    // After the rename, the old path is gone while the daemon still holds its watch, so the daemon
    // must notice this and watch the folder anew.
    fs::rename(cfg::config_dir(), bin / "config");
    std::error_code ec;  // the folder itself goes only once the daemon lets go of it
    fs::remove_all(bin, ec);
    // The daemon writes its defaults where the folder was and watches it anew.
    ASSERT_TRUE(eventually([&] { return fs::exists(cfg::config_file_path()); }, 30s)) << daemon_log();

    // The user's file is put back and edited twice; each edit changes the settings file in force.
    write_bytes(rawaccel / "settings.json", "{\"profiles\": [{\"Output DPI\": 1500}]}");
    // Saving over the defaults the daemon wrote must count as a change, because the settings file
    // differs from the one last applied.
    ASSERT_TRUE(cfg::save(c));
    ASSERT_TRUE(writer_files_become({"settings.json", "settings.json"})) << daemon_log();
    write_bytes(rawaccel / "settings.json", "{\"profiles\": [{\"Output DPI\": 1600}]}");
    c.turn_baseline = 7;
    ASSERT_TRUE(cfg::save(c));
    ASSERT_TRUE(writer_files_become({"settings.json", "settings.json", "settings.json"})) << daemon_log();
    // Exactly one WARN means the failed watch is reported once and not on every retry.
    EXPECT_EQ(log_count_at("WARN", "config folder watch failed"), 1u) << daemon_log();
}

// A handle opened with share mode 0 keeps the daemon from reading the file. The reload must fail
// while the handle is held and succeed once it is closed at the end of the block.
TEST_F(DaemonE2E, AConfigurationHeldOpenWithoutSharingIsReloadedOnceReleased) {
    cfg::Config c = config();
    start_daemon(c);
    ASSERT_TRUE(writer_files_become({"settings.json"})) << daemon_log();

    write_bytes(rawaccel / "settings.json", "{\"profiles\": [{\"Output DPI\": 1500}]}");
    c.turn_baseline = 7;
    ASSERT_TRUE(cfg::save(c));
    {
        // As an editor or a sync tool holds the file while it saves.
        file_handle held(CreateFileW(cfg::config_file_path().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held);
        ASSERT_TRUE(eventually([&] { return log_count_at("WARN", "config reload failed") >= 1; }))
            << daemon_log();
        // While the file is held, the failed reload must not run the writer with the new settings
        // file.
        EXPECT_EQ(writer_files(), std::vector<std::string>{"settings.json"});
    }
    ASSERT_TRUE(writer_files_become({"settings.json", "settings.json"})) << daemon_log();
    EXPECT_NE(daemon_log().find("(os error 32)"), std::string::npos) << "the log says why";
}

// The second daemon must exit with status 0 at once, leave the first one running and save no stats
// file.
TEST_F(DaemonE2E, ASecondDaemonLeavesAtOnce) {
    start_daemon(config());
    ASSERT_TRUE(writer_files_become({"settings.json"})) << daemon_log();
    Process second = Process::start(GW_DAEMON_EXE, home.scratch());
    EXPECT_EQ(second.wait_exit(20s), 0u);
    EXPECT_TRUE(daemon.running());
    EXPECT_FALSE(stats::load()) << "the second daemon saves nothing";
}

TEST_F(DaemonE2E, AnInvalidConfigurationEndsWithStatusOne) {
    write_bytes(cfg::config_file_path(), "version: [\n");
    const fs::path err = home.scratch() / "stderr.txt";
    // stderr is sent to a file here so the message can be checked.
    daemon = Process::start(GW_DAEMON_EXE, home.scratch(), err);
    EXPECT_EQ(daemon.wait_exit(20s), 1u);
    const std::string text = read_bytes(err);
    // rfind with position 0 checks that the text starts with the message and the path.
    EXPECT_EQ(text.rfind("Error: failed to load config file: " + os::path_text(cfg::config_file_path()), 0), 0u)
        << text;
    EXPECT_NE(text.find("Bad YAML data"), std::string::npos) << text;
}

TEST_F(DaemonE2E, AHostileFileInPlaceOfTheConfigurationLeavesTheDaemonRunning) {
    start_daemon(config());
    ASSERT_TRUE(writer_files_become({"settings.json"})) << daemon_log();
    // Ten thousand brackets once exhausted the main thread's stack on reload.
    write_bytes(cfg::config_file_path(), "version: " + std::string(10000, '['));
    ASSERT_TRUE(eventually([&] { return log_count("nested deeper than 64 levels") == 1; })) << daemon_log();
    ASSERT_TRUE(daemon.running());

    TestWindowProgram windows;
    ASSERT_TRUE(windows.ready()) << windows.failure();
    EXPECT_EQ(windows.command("open g GW-Game window"), "ok open g");
    ASSERT_TRUE(writer_files_become({"settings.json", "game.json"})) << "the configuration in force is kept";
    choose_exit();
    EXPECT_EQ(daemon.wait_exit(20s), 0u);
}

TEST_F(DaemonE2E, AProfileFileNamingAPipeDoesNotBlockTheDaemon) {
    cfg::Config c = config();
    const std::string pipe = R"(\\.\pipe\glidewarp_sock)";  // the daemon's own
    c.profiles[0].file = pipe;
    start_daemon(c);
    ASSERT_TRUE(writer_files_become({"settings.json"})) << daemon_log();

    TestWindowProgram windows;
    ASSERT_TRUE(windows.ready()) << windows.failure();
    EXPECT_EQ(windows.command("open g GW-Game window"), "ok open g");
    ASSERT_TRUE(writer_files_become({"settings.json", pipe})) << daemon_log();
    EXPECT_EQ(windows.command("open o Something else"), "ok open o");
    ASSERT_TRUE(writer_files_become({"settings.json", pipe, "settings.json"})) << daemon_log();
    choose_exit();
    EXPECT_EQ(daemon.wait_exit(20s), 0u);
}

// With writer.exe removed, each attempt logs one error: once at start and once for the game
// window. The daemon still exits with status 0.
TEST_F(DaemonE2E, AMissingWriterIsReportedAndTheDaemonGoesOn) {
    fs::remove(rawaccel / "writer.exe");
    start_daemon(config());
    ASSERT_TRUE(eventually([&] { return log_count("ERROR: Failed to change profile") == 1; })) << daemon_log();
    TestWindowProgram windows;
    ASSERT_TRUE(windows.ready()) << windows.failure();
    EXPECT_EQ(windows.command("open g GW-Game"), "ok open g");
    ASSERT_TRUE(eventually([&] { return log_count("ERROR: Failed to change profile") == 2; })) << daemon_log();
    choose_exit();
    EXPECT_EQ(daemon.wait_exit(20s), 0u);
}

// SYNCHRONIZE is enough for a zero-length wait. WAIT_TIMEOUT means the process is not yet
// signalled, that is, still running, and a failed OpenProcess gives false.
bool process_exists(uint32_t pid) {
    kernel_handle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
    return process && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

// writer.exe stand-ins that never end: each is ended at the bound, switching goes on with the
// window in front by then (not with those that came and went meanwhile), and "Exit" waits for
// no more than the bound.
TEST_F(DaemonE2E, AHungWriterIsEndedAtTheBoundAndOnlyTheWindowInFrontIsFollowed) {
    SetEnvironmentVariableW(L"NO_COLOR", L"1");  // log fields as plain text
    // While writer.hang exists, writer runs do not end; removing it below lets later runs finish.
    write_bytes(rawaccel / "writer.hang", "");
    start_daemon(config());
    ASSERT_TRUE(writer_files_become({"settings.json"})) << daemon_log();
    const uint32_t hung = writer_runs().front().pid;

    TestWindowProgram windows;
    ASSERT_TRUE(windows.ready()) << windows.failure();
    // Three windows come to the front while the first writer hangs. After the bound, only the last
    // one, GW-Game two, must be applied, which gives game.json.
    for (const char* command : {"open g GW-Game one", "open o Other", "open h GW-Game two"}) {
        EXPECT_EQ(windows.command(command).rfind("ok", 0), 0u);
        std::this_thread::sleep_for(700ms);  // two watcher periods: each window is reported
    }
    fs::remove(rawaccel / "writer.hang");

    // Two runs are the hung first one and the game.json run. The two-second sleep then shows that
    // no run follows for the window "o", which left the front meanwhile.
    ASSERT_TRUE(eventually([&] { return writer_files().size() == 2; }, 45s)) << daemon_log();
    EXPECT_EQ(log_count("ERROR glidewarp: writer.exe did not end in time --> terminated pid=" + std::to_string(hung)),
              1u)
        << daemon_log();
    EXPECT_FALSE(process_exists(hung));
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(writer_files(), (std::vector<std::string>{"settings.json", "game.json"})) << daemon_log();

    // This hangs again, so the exit below must also wait out the bound, hence 40s rather than 20s.
    write_bytes(rawaccel / "writer.hang", "");
    EXPECT_EQ(windows.command("front o"), "ok front o");
    ASSERT_TRUE(writer_files_become({"settings.json", "game.json", "settings.json"})) << daemon_log();
    choose_exit();
    EXPECT_EQ(daemon.wait_exit(40s), 0u) << daemon_log();
    EXPECT_FALSE(process_exists(writer_runs().back().pid)) << "no writer outlives the daemon";
}

TEST_F(DaemonE2E, AClientStreamingAHugeFrameIsDisconnectedAndTheDaemonsMemoryStaysFlat) {
    start_daemon(config());
    ASSERT_TRUE(writer_files_become({"settings.json"})) << daemon_log();
    auto client = served_client();
    ASSERT_TRUE(client);
    // The peak is taken after the client is served, so the comparison below covers only the huge
    // frame.
    const Process::Memory before = daemon.memory();
    ASSERT_GT(before.peak, 0u);

    // A frame that declares 4 GB, then its body for as long as the daemon takes it.
    constexpr size_t kLimit = 64 << 20;
    size_t sent = 0;
    if (client->write({0x80, 0x80, 0x80, 0x80, 0x10})) {
        const pipe_test::Bytes chunk(1 << 20, 'x');
        while (sent < kLimit && client->write(chunk)) sent += chunk.size();
    }
    EXPECT_LT(sent, kLimit) << "the daemon took the whole stream";
    EXPECT_TRUE(client->sees_close());
    // 8 << 20 allows 8 MiB of growth, far below the declared length.
    EXPECT_LT(daemon.memory().peak, before.peak + (8 << 20)) << "peak before: " << before.peak;
    EXPECT_TRUE(eventually([&] { return log_count("frame too large: declared length 4294967296 bytes") > 0; }))
        << daemon_log();

    // Served as before.
    EXPECT_TRUE(served_client());
}

TEST_F(DaemonE2E, AfterTwoHundredClientsCameAndWentANewOneIsServed) {
    start_daemon(config());
    ASSERT_TRUE(writer_files_become({"settings.json"})) << daemon_log();

    // All at once, each staying until the daemon has turned one away: past the bound a
    // connection is closed at once, and the client tries again, as the GUI does.
    std::atomic<int> served{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 200; ++i) {
        clients.emplace_back([&] {
            for (int attempt = 0; attempt < 100; ++attempt) {
                if (auto client = served_client()) {
                    ++served;
                    eventually([&] { return refused > 0; }, 5s);
                    return;
                }
                ++refused;
                Sleep(50);
            }
        });
    }
    for (auto& t : clients) t.join();
    EXPECT_EQ(served, 200);
    EXPECT_GT(refused, 0);
    EXPECT_GT(log_count("ipc connection refused: too many clients"), 0u);

    auto last = served_client();
    ASSERT_TRUE(last) << daemon_log();
    EXPECT_TRUE(last->stays_quiet(200));
    // No refusal may come from a failed thread start instead of the client bound.
    EXPECT_EQ(log_count("failed to spawn thread"), 0u);
}

TEST_F(DaemonE2E, AClientThatNeverReadsDoesNotStopTheSwitching) {
    start_daemon(config());
    ASSERT_TRUE(writer_files_become({"settings.json"})) << daemon_log();
    // This client connects and never reads, so its frames pile up in the daemon.
    auto silent = pipe_test::Client::connect("glidewarp_sock", 20'000);
    ASSERT_TRUE(silent);
    TestWindowProgram windows;
    ASSERT_TRUE(windows.ready()) << windows.failure();
    EXPECT_EQ(windows.command("open g GW-Game"), "ok open g");
    EXPECT_EQ(windows.command("open o Other"), "ok open o");

    // Each profile change is broadcast: more of them than the silent client's pipe buffer
    // and its queue of 999 frames hold. On a loaded machine one switch may go amiss; a loop
    // that waits for the client never switches again.
    constexpr size_t kRuns = 1100;
    size_t runs = writer_runs().size();
    // A success resets misses, so only three windows in a row without a new writer run fail the
    // test, and the failure prints the last 4000 characters of the log.
    for (int i = 0, misses = 0; runs < kRuns; ++i) {
        const std::string answer = windows.command(i % 2 == 0 ? "front g" : "front o");
        const size_t before = runs;
        if (eventually([&] { return (runs = writer_runs().size()) > before; }, 10s)) {
            misses = 0;
            continue;
        }
        const std::string log = daemon_log();
        ASSERT_LT(++misses, 3) << "writer.exe stopped running after " << runs << " runs (" << answer
                               << "); the log ends:\n"
                               << log.substr(log.size() - std::min<size_t>(log.size(), 4000));
    }
    // One line means the silent client was dropped once and the broadcasts went on without it.
    EXPECT_EQ(log_count("ipc client queue full, disconnecting"), 1u);

    // A new client is served its first frame at once.
    auto later = pipe_test::Client::connect("glidewarp_sock", 20'000);
    ASSERT_TRUE(later);
    // The first two bytes must arrive at once even after the silent client's queue filled.
    const auto head = later->read_exact(2);
    ASSERT_TRUE(head);
    EXPECT_EQ((*head)[1], 0x2A) << "ActiveProfileChanged";
}

}  // namespace
