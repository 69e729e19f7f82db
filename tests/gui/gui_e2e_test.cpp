// glidewarp_gui.exe end to end under Wine: its real window beside the real daemon, driven
// with synthesised input.
#include <gtest/gtest.h>

#include <windows.h>

#include "cfg.h"
#include "daemon_harness.h"
#include "gui_window.h"
#include "os.h"
#include "temp_home.h"
#include "test_window_client.h"

using namespace std::chrono_literals;
using harness::eventually;
using harness::Process;
using testing_support::read_bytes;
using testing_support::write_bytes;
namespace fs = std::filesystem;

namespace {

// The log colours its field names.
std::string without_colour(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b') {
            i = text.find('m', i);
            if (i == std::string::npos) break;
            continue;
        }
        out += text[i];
    }
    return out;
}

size_t count_of(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

class GuiE2E : public ::testing::Test {
protected:
    testing_support::TempHome home;
    harness::RawAccelFolder place{home.scratch() / "RawAccel"};
    const fs::path& rawaccel = place.path;
    Process daemon;
    Process gui;

    void TearDown() override {
        gui.kill();
        daemon.kill();
    }

    cfg::Config config() { return place.config(); }

    void start_daemon() {
        daemon = Process::start(GW_DAEMON_EXE, home.scratch());
        ASSERT_TRUE(daemon.handle);
    }

    HWND start_gui(const fs::path& stderr_file = {}) {
        gui = Process::start(GW_GUI_EXE, home.scratch(), stderr_file);
        EXPECT_TRUE(gui.handle);
        return gui_window::wait_for();
    }

    std::vector<harness::WriterRun> writer_runs() { return harness::writer_runs(rawaccel); }

    std::string daemon_log() { return without_colour(read_bytes(home.roaming() / "glidewarp" / "glidewarp.log")); }
    std::string gui_log() { return without_colour(read_bytes(home.roaming() / "glidewarp" / "glidewarp_gui.log")); }
};

TEST_F(GuiE2E, OpensItsWindowConnectsAndShowsTheProfileTheDaemonReports) {
    ASSERT_TRUE(cfg::save(config()));
    start_daemon();
    const HWND window = start_gui();
    ASSERT_NE(window, nullptr) << gui_log();
    EXPECT_EQ(gui_window::title(window), L"GlideWarp 3.4.0");

    const std::string set_hwnd = "SetHwnd(IpcSetHwnd { value: " + std::to_string(reinterpret_cast<uintptr_t>(window)) + " })";
    EXPECT_TRUE(eventually([&] { return daemon_log().find(set_hwnd) != std::string::npos; })) << daemon_log();
    EXPECT_TRUE(eventually([&] { return gui_log().find("active profile") != std::string::npos; })) << gui_log();
    EXPECT_NE(gui_log().find("id=\"Default\""), std::string::npos) << gui_log();

    // CTRL+S writes the configuration; the daemon's folder watch picks it up.
    const size_t reloads = count_of(daemon_log(), "config reloaded");
    gui_window::press(window, 'S', {VK_CONTROL});
    EXPECT_TRUE(eventually([&] { return count_of(daemon_log(), "config reloaded") > reloads; }, 15s)) << daemon_log();

    // The pipe client gets the end marker, so the window's close ends the process at once.
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(gui.wait_exit(3s), 0u) << gui_log();
}

TEST_F(GuiE2E, WithoutTheDaemonItRetriesOnceASecondAndStaysResponsive) {
    ASSERT_TRUE(cfg::save(config()));
    const HWND window = start_gui();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(eventually([&] { return count_of(gui_log(), "ipc task spawned") >= 1; }));
    const size_t first = count_of(gui_log(), "ipc task spawned");
    std::this_thread::sleep_for(4s);
    const size_t attempts = count_of(gui_log(), "ipc task spawned") - first;
    EXPECT_GE(attempts, 2u) << gui_log();
    EXPECT_LE(attempts, 5u) << gui_log();
    EXPECT_EQ(count_of(gui_log(), "ipc task error"), count_of(gui_log(), "ipc task exited"));
    EXPECT_TRUE(gui_window::responsive(window));

    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(gui.wait_exit(5s), 0u);
}

TEST_F(GuiE2E, SurvivesARestartOfTheDaemon) {
    ASSERT_TRUE(cfg::save(config()));
    start_daemon();
    const HWND window = start_gui();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(eventually([&] { return daemon_log().find("SetHwnd") != std::string::npos; })) << daemon_log();
    daemon.kill();
    EXPECT_TRUE(eventually([&] { return gui_log().find("ipc EOF received") != std::string::npos ||
                                        gui_log().find("ipc task error") != std::string::npos; }))
        << gui_log();
    start_daemon();  // a new daemon writes a new log
    EXPECT_TRUE(eventually([&] { return daemon_log().find("SetHwnd") != std::string::npos; })) << gui_log();
    EXPECT_TRUE(gui_window::responsive(window));
}

TEST_F(GuiE2E, AConfigurationThatCannotBeReadEndsWithStatusOneAndNoWindow) {
    write_bytes(cfg::config_file_path(), "version: [1\n");
    const fs::path err = home.scratch() / "stderr.txt";
    gui = Process::start(GW_GUI_EXE, home.scratch(), err);
    ASSERT_TRUE(gui.handle);
    EXPECT_EQ(gui.wait_exit(20s), 1u);
    const std::string text = read_bytes(err);
    EXPECT_EQ(text.rfind("Error: ", 0), 0u) << text;
    EXPECT_NE(text.find("default-config.yml"), std::string::npos) << text;
    EXPECT_EQ(gui_window::find(), nullptr);
}

// The three links at the right end of the status bar: "Open Sensitivity Matcher", "Send
// Feedback", "Visit Website", found on the screen by their buttons' colour.
std::vector<gui_window::Span> status_bar_links(HWND window, int& row) {
    const gui_window::Picture picture = gui_window::capture(window);
    for (int y = picture.height - 4; y > picture.height - 40; --y) {
        auto spans = gui_window::buttons_on_row(picture, y);
        if (spans.size() >= 3 && spans.back().right > picture.width - 30) {
            row = y;
            return {spans.end() - 3, spans.end()};
        }
    }
    return {};
}

TEST_F(GuiE2E, TheMatcherIsAWindowOfItsOwnOnTopThatFollowsRawInputWithTheCrosshairBesideIt) {
    cfg::Config c = config();
    c.sens_matcher_crosshair = true;
    ASSERT_TRUE(cfg::save(c));
    const fs::path output = home.scratch() / "gui-output.txt";
    gui = Process::start(GW_GUI_EXE, home.scratch(), output, true);
    const HWND window = gui_window::wait_for();
    ASSERT_NE(window, nullptr);
    std::this_thread::sleep_for(2s);
    gui_window::bring_to_front(window);
    std::this_thread::sleep_for(1s);
    int row = 0;
    const auto links = status_bar_links(window, row);
    ASSERT_EQ(links.size(), 3u) << "the status bar's links were not found on the screen";
    gui_window::click(window, links[0].centre(), row);

    HWND matcher = nullptr;
    ASSERT_TRUE(eventually([&] { return (matcher = FindWindowW(L"GlideWarpMatcherWindow", L"Sensitivity Matcher")) != nullptr; }));
    EXPECT_TRUE(IsWindowVisible(matcher));
    EXPECT_EQ(GetAncestor(matcher, GA_ROOT), matcher);
    EXPECT_TRUE(GetWindowLongW(matcher, GWL_EXSTYLE) & WS_EX_TOPMOST);

    HWND crosshair = nullptr;
    ASSERT_TRUE(eventually([&] { return (crosshair = FindWindowW(L"GlideWarpCrosshair", nullptr)) != nullptr; }));
    RECT r{};
    GetWindowRect(crosshair, &r);
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    EXPECT_EQ(r.left, (w - 4) / 2);
    EXPECT_EQ(r.top, (h - 4) / 2);
    EXPECT_EQ(r.right - r.left, 4);
    EXPECT_EQ(r.bottom - r.top, 4);
    EXPECT_NE(WindowFromPoint(POINT{r.left + 2, r.top + 2}), crosshair) << "a click there must reach the window beneath";
    EXPECT_NE(GetForegroundWindow(), crosshair);

    // Raw input is registered while the matcher shows, and taken away while it asks for
    // numbers: "Set from DPI & cm/360", the widest button near its top, opens such a dialog.
    // (Wine's key map does not tell the right CTRL key from the left, so the presses that move
    // the matcher on under Windows cannot be synthesised here.)
    ASSERT_TRUE(eventually([&] { return read_bytes(output).find("is_raw_input_hooked: 1") != std::string::npos; }));
    gui_window::bring_to_front(matcher);
    std::this_thread::sleep_for(500ms);
    const gui_window::Picture picture = gui_window::capture(matcher);
    gui_window::Span widest{0, -1};
    int widest_row = 0;
    for (int y = 0; y < picture.height / 3; ++y)
        for (const auto& span : gui_window::buttons_on_row(picture, y))
            if (span.right - span.left > widest.right - widest.left) widest = span, widest_row = y;
    ASSERT_GT(widest.right - widest.left, 60) << "the matcher's buttons were not found on the screen";
    gui_window::click(matcher, widest.centre(), widest_row);
    EXPECT_TRUE(eventually([&] { return read_bytes(output).find("is_raw_input_hooked: 0") != std::string::npos; }))
        << read_bytes(output);

    // Closing the matcher takes the crosshair with it; the main window stays.
    PostMessageW(matcher, WM_CLOSE, 0, 0);
    EXPECT_TRUE(eventually([&] { return !IsWindowVisible(matcher) && FindWindowW(L"GlideWarpCrosshair", nullptr) == nullptr; }));
    EXPECT_TRUE(gui_window::responsive(window));
    EXPECT_TRUE(eventually([&] {
        const std::string out = read_bytes(output);
        return out.rfind("is_raw_input_hooked: 1") > out.find("is_raw_input_hooked: 0");
    })) << "raw input stays registered after the matcher is closed";
}

// The editor's lowest button, "<Add>" on a stored profile's page, found on the screen: the
// buttons in its column start right of the list and its column of small buttons.
std::optional<std::pair<int, int>> add_trigger_button(HWND window) {
    const gui_window::Picture picture = gui_window::capture(window);
    for (int y = picture.height - 60; y > 100; --y)
        for (const auto& span : gui_window::buttons_on_row(picture, y))
            if (span.left > 135 && span.left < 175 && span.right - span.left < 80) return std::pair{span.centre(), y};
    return std::nullopt;
}

// The row of the last trigger, found by its small "x" button at the row's right end; its value
// field lies in the middle of the window.
std::optional<int> last_trigger_row(HWND window) {
    const gui_window::Picture picture = gui_window::capture(window);
    for (int y = picture.height - 60; y > 100; --y)
        for (const auto& span : gui_window::buttons_on_row(picture, y))
            if (span.left > 500 && span.right - span.left < 25) return y;
    return std::nullopt;
}

TEST_F(GuiE2E, AUsersRoadAddsAProfileWithATriggerThatTheDaemonApplies) {
    cfg::Config c = config();
    c.profiles.clear();
    ASSERT_TRUE(cfg::save(c));
    start_daemon();
    ASSERT_TRUE(eventually([&] { return !writer_runs().empty(); })) << daemon_log();
    const HWND window = start_gui();
    ASSERT_NE(window, nullptr);
    std::this_thread::sleep_for(2s);

    // A new profile, copied from "Default", without the mouse.
    gui_window::press(window, 'N', {VK_CONTROL});
    std::this_thread::sleep_for(500ms);
    gui_window::type(window, L"Racing");
    gui_window::press(window, VK_RETURN);
    std::this_thread::sleep_for(1s);

    // A trigger on the test program's file name.
    const auto add = add_trigger_button(window);
    ASSERT_TRUE(add) << "\"<Add>\" was not found on the screen";
    gui_window::click(window, add->first, add->second);
    std::this_thread::sleep_for(500ms);
    const auto row = last_trigger_row(window);
    ASSERT_TRUE(row) << "the new trigger's row was not found on the screen";
    gui_window::click(window, 400, *row);
    gui_window::type(window, L"test_window.exe");
    gui_window::press(window, 'S', {VK_CONTROL});

    ASSERT_TRUE(eventually([&] {
        auto saved = cfg::load_or_create();
        return saved && saved->profiles.size() == 1 && saved->profiles[0].triggers.size() == 1 &&
               saved->profiles[0].triggers[0].value == "test_window.exe";
    })) << gui_log();
    const cfg::Profile added = cfg::load_or_create()->profiles[0];
    EXPECT_EQ(added.name, "Racing");
    EXPECT_EQ(added.triggers[0].kind, cfg::ProfileTriggerKind::BinaryName);
    EXPECT_TRUE(fs::exists(os::to_path(added.file)));
    EXPECT_TRUE(eventually([&] { return daemon_log().find("config reloaded") != std::string::npos; }, 10s));

    // The daemon applies it when a window of that program comes to the front.
    TestWindowProgram windows;
    ASSERT_TRUE(windows.ready()) << windows.failure();
    EXPECT_EQ(windows.command("open t A test window"), "ok open t");
    EXPECT_TRUE(eventually([&] {
        const auto runs = writer_runs();
        return !runs.empty() && runs.back().argument == added.file;
    })) << daemon_log();

    // An unsaved edit: closing asks first, and Enter says yes.
    gui_window::click(window, 400, *row);
    gui_window::type(window, L"x");
    PostMessageW(window, WM_CLOSE, 0, 0);
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(gui.running()) << "the window closed without asking";
    gui_window::press(window, VK_RETURN);
    EXPECT_EQ(gui.wait_exit(5s), 0u);
}

}  // namespace
