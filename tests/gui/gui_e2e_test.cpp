// glidewarp_gui.exe end to end under Wine: its real window beside the real daemon, driven
// with synthesised input.
#include <gtest/gtest.h>

#include <windows.h>

#include "cfg.h"
#include "daemon_harness.h"
#include "gui_window.h"
#include "os.h"
#include "temp_home.h"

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
    fs::path rawaccel = home.scratch() / "RawAccel";
    fs::path driver;
    Process daemon;
    Process gui;

    void SetUp() override {
        fs::create_directories(rawaccel);
        fs::copy_file(GW_FAKE_WRITER_EXE, rawaccel / "writer.exe");
        write_bytes(rawaccel / "settings.json", "{\"profiles\": [{\"Output DPI\": 1000}]}");
        write_bytes(rawaccel / "game.json", "{\"profiles\": [{\"Output DPI\": 2500}]}");
        driver = os::to_path(*os::env("SystemRoot")) / "system32" / "drivers" / "rawaccel.sys";
        write_bytes(driver, "");
    }

    void TearDown() override {
        gui.kill();
        daemon.kill();
        std::error_code ec;
        fs::remove(driver, ec);
    }

    cfg::Config config() {
        cfg::Config c = cfg::default_config();
        c.rawaccel_dir = os::path_text(rawaccel);
        c.start_minimized = true;
        c.profiles.push_back(cfg::Profile{"01JGAME0000000000000000000", "Game", "game.json",
                                          {{cfg::ProfileTriggerKind::WindowTitle, "GW-Game*"}}});
        return c;
    }

    void start_daemon() {
        daemon = Process::start(GW_DAEMON_EXE, home.scratch());
        ASSERT_TRUE(daemon.handle);
    }

    HWND start_gui(const fs::path& stderr_file = {}) {
        gui = Process::start(GW_GUI_EXE, home.scratch(), stderr_file);
        EXPECT_TRUE(gui.handle);
        return gui_window::wait_for();
    }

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

}  // namespace
