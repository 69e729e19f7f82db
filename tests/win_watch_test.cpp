// The watcher thread, started for real, following windows of the test window program.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_window_client.h"
#include "tools/stdout_capture.h"
#include "win.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kPatience = 20s;

// What the process printed while the watcher thread started.
std::string g_start_output;

// One watcher per process, started with its output captured until it set up its process
// watcher (or gave up on it).
class WatcherEnvironment : public testing::Environment {
public:
    void SetUp() override {
        StdoutCapture capture;
        win::start_watcher();
        // Without WMI's full set the process watcher prints its line and is gone; with it,
        // the subscription reports its status.
        // WMI can take long to answer on a busy machine; the thread takes no snapshot meanwhile.
        capture.wait_for("Connected to ROOT\\CIMV2 WMI namespace\n", 90s);
        std::this_thread::sleep_for(500ms);
        capture.restore();
        g_start_output = capture.text();
        std::fputs(g_start_output.c_str(), stdout);
    }
};

const auto* const g_environment = testing::AddGlobalTestEnvironment(new WatcherEnvironment);

bool is_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

class Watcher : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program_.ready()) << program_.failure();
        rx_ = win::watch_receiver();
    }

    // The next foreground report with this title and the program's path; others are passed over.
    std::optional<win::ForegroundChanged> wait_for(const std::string& title) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            auto poll = rx_.recv_for(100ms);
            if (!poll.ready()) continue;
            auto* changed = std::get_if<win::ForegroundChanged>(&*poll.item);
            if (changed && changed->title == title && changed->image_path == program_.path()) return *changed;
        }
        return std::nullopt;
    }

    TestWindowProgram program_;
    chan::Receiver<win::WatchEvent> rx_;
};

TEST_F(Watcher, ReportsTheFrontWindowsTitleAndTheProgramsLongPath) {
    const std::string title = "GlideWarp watch \xC3\xA9t\xC3\xA9 \xF0\x9D\x84\x9E";
    ASSERT_EQ(program_.command("open a " + title), "ok open a");
    EXPECT_TRUE(wait_for(title)) << "no report for the new window";

    const std::string& path = program_.path();
    ASSERT_GE(path.size(), 16u);
    EXPECT_EQ(path.substr(path.size() - 16), "\\test_window.exe");
    EXPECT_EQ(path.find('~'), std::string::npos) << "not the long form: " << path;
}

TEST_F(Watcher, ReportsEachSwitchBetweenWindowsWithTheSameTitle) {
    ASSERT_EQ(program_.command("open a Same Title"), "ok open a");
    ASSERT_TRUE(wait_for("Same Title"));
    ASSERT_EQ(program_.command("open b Same Title"), "ok open b");
    EXPECT_TRUE(wait_for("Same Title")) << "no report for the second window";
    ASSERT_EQ(program_.command("front a"), "ok front a");
    EXPECT_TRUE(wait_for("Same Title")) << "no report for the switch back";
}

TEST_F(Watcher, ReportsATitleChangeOfTheFrontWindow) {
    ASSERT_EQ(program_.command("open a Before"), "ok open a");
    ASSERT_TRUE(wait_for("Before"));
    const auto changed_at = std::chrono::steady_clock::now();
    ASSERT_EQ(program_.command("title a After"), "ok title a");
    EXPECT_TRUE(wait_for("After"));
    // One timer period, with room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - changed_at, 5s);
}

TEST_F(Watcher, CutsALongTitleTo259Units) {
    std::string title;
    while (title.size() < 300) title += "0123456789";
    ASSERT_EQ(program_.command("open a " + title), "ok open a");
    EXPECT_TRUE(wait_for(title.substr(0, 259)));
}

TEST_F(Watcher, KeepsReportingWithoutAProcessWatcherUnderWine) {
    if (!is_wine()) GTEST_SKIP() << "WMI is complete here";
    EXPECT_EQ(g_start_output, "Connected to ROOT\\CIMV2 WMI namespace\n");
    ASSERT_EQ(program_.command("open a Still Watching"), "ok open a");
    EXPECT_TRUE(wait_for("Still Watching"));
}

}  // namespace

namespace {

// The test window program itself, as the end-to-end tests rely on it.
TEST(TestWindowProgramProtocol, AnswersEveryCommand) {
    TestWindowProgram program;
    ASSERT_TRUE(program.ready()) << program.failure();
    EXPECT_NE(program.pid(), 0u);
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"open a First", "ok open a"},
        {"fg", "ok fg a"},
        {"open b Second window", "ok open b"},
        {"fg", "ok fg b"},
        {"title b Renamed", "ok title b"},
        {"open a Again", "err open a exists"},
        {"front a", "ok front a"},
        {"fg", "ok fg a"},
        {"close b", "ok close b"},
        {"front b", "err front b no such window"},
        {"jump a", "err jump unknown"},
        {"open c", "ok open c"},  // an empty title
        {"close c", "ok close c"},
        {"close a", "ok close a"},
        {"fg", "ok fg -"},
    };
    for (const auto& [command, answer] : steps) EXPECT_EQ(program.command(command), answer) << command;
    EXPECT_EQ(program.command("quit"), "ok quit");
}

}  // namespace
