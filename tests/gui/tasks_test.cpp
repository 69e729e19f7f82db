// The GUI's background tasks against a fake system: editing a profile's settings file in
// RawAccel's program, and forwarding raw input to the UI.
#include <gtest/gtest.h>

#include <thread>

#include "edit_in_rawaccel.h"
#include "fake_gui_platform.h"
#include "log_capture.h"
#include "os.h"
#include "raw_input_forward.h"
#include "temp_home.h"

using testing_support::LogCapture;
using testing_support::read_bytes;
using testing_support::write_bytes;
namespace fs = std::filesystem;

namespace {

// RawAccel's settings program as the task sees it: it finds the copy in its working folder
// and leaves its own text there.
class FakeRawAccel final : public ChildProcess {
public:
    // wait stands for the program's whole run: it overwrites settings.json in the run's working
    // folder with the fixed text, so whatever the task copies back after wait returns is that
    // text, whatever the folder held before.
    FakeRawAccel(fs::path folder, std::string saves) : folder_(std::move(folder)), saves_(std::move(saves)) {}
    void wait() override { write_bytes(folder_ / "settings.json", saves_); }

private:
    fs::path folder_;
    std::string saves_;
};

// Each test gets a fresh scratch home and fake platform; the start hook records each run's working
// folder and what settings.json held there when the program started, and hands back a fake bound
// to that folder.
class EditInRawAccel : public ::testing::Test {
protected:
    LogCapture& log = LogCapture::get();
    testing_support::TempHome home;
    FakeGuiPlatform platform;
    UiLinks links = UiLinks::create(platform);
    std::vector<std::string> started_in;  // working folders of the program's runs
    std::vector<std::string> found;       // what each run found in its folder

    void SetUp() override {
        // The platform's temp folder is placed inside the scratch home, written with a trailing
        // "/" like rawaccel_dir.
        platform.temp = os::path_text(home.scratch() / "temp") + "/";
        platform.start = [this](const std::string& program, const std::string& dir) -> Result<std::unique_ptr<ChildProcess>> {
            // The task must build the program path by appending the executable name directly onto
            // the folder text it was given.
            EXPECT_EQ(program, rawaccel_dir() + "rawaccel.exe");
            started_in.push_back(dir);
            const fs::path copy = os::to_path(dir) / "settings.json";
            // "(none)" marks a run whose folder held no copy of the profile.
            found.push_back(fs::exists(copy) ? read_bytes(copy) : "(none)");
            return std::make_unique<FakeRawAccel>(os::to_path(dir), "{\"edited\": true}");
        };
    }

    // The scratch home doubles as the program's folder; the trailing "/" matters because the task
    // appends the executable name without a separator, as the check in the start hook expects.
    std::string rawaccel_dir() { return os::path_text(home.scratch()) + "/"; }

    // Polls the UI queue once without waiting; true only when the very next event is a Reload, so
    // another event queued ahead of it reads as no reload.
    bool reload_posted() {
        auto polled = links.events_rx.try_recv();
        return polled.ready() && std::holds_alternative<Reload>(*polled.item);
    }
};

// Trace: game.json holds {"original": true}; the run's folder receives that copy, the fake writes
// {"edited": true} there, the task copies it back over game.json, posts Reload, requests a repaint
// and removes the run folder, logging the three steps in that order.
TEST_F(EditInRawAccel, the_program_edits_a_copy_that_goes_back_and_the_ui_rereads_the_profile) {
    write_bytes(home.scratch() / "game.json", "{\"original\": true}");
    edit_in_rawaccel(links, rawaccel_dir(), os::path_text(home.scratch() / "game.json"));
    ASSERT_EQ(found, (std::vector<std::string>{"{\"original\": true}"}));
    EXPECT_EQ(read_bytes(home.scratch() / "game.json"), "{\"edited\": true}");
    EXPECT_TRUE(reload_posted());
    EXPECT_GT(platform.repaints.load(), 0);
    EXPECT_FALSE(fs::exists(os::to_path(started_in[0])));  // the run's own folder is gone again
    EXPECT_TRUE(testing_support::appear_in_order(
        log.take(), {"edit_in_rawaccel", "spawned, wait for exit", "exited, copy file back and reload"}));
}

// Two runs in a row get distinct folders, and each sees only its own profile's copy ("a", then
// "b"), so nothing left by the first run reaches the second.
TEST_F(EditInRawAccel, each_run_works_in_a_folder_of_its_own) {
    write_bytes(home.scratch() / "a.json", "a");
    write_bytes(home.scratch() / "b.json", "b");
    edit_in_rawaccel(links, rawaccel_dir(), os::path_text(home.scratch() / "a.json"));
    edit_in_rawaccel(links, rawaccel_dir(), os::path_text(home.scratch() / "b.json"));
    ASSERT_EQ(started_in.size(), 2u);
    EXPECT_NE(started_in[0], started_in[1]);
    EXPECT_EQ(found, (std::vector<std::string>{"a", "b"}));
}

// With no profile file the program starts in a folder without a copy; what it saves still comes
// back, creating missing.json, and a reload follows.
TEST_F(EditInRawAccel, a_missing_profile_file_starts_the_program_without_a_copy) {
    edit_in_rawaccel(links, rawaccel_dir(), os::path_text(home.scratch() / "missing.json"));
    EXPECT_EQ(found, (std::vector<std::string>{"(none)"}));
    EXPECT_EQ(read_bytes(home.scratch() / "missing.json"), "{\"edited\": true}");
    EXPECT_TRUE(reload_posted());
}

// The task stops before starting the program when the copy fails, so no run is recorded and no
// reload is posted.
TEST_F(EditInRawAccel, a_profile_file_that_cannot_be_copied_starts_nothing) {
    fs::create_directories(home.scratch() / "unreadable.json");  // there, but no file to copy
    edit_in_rawaccel(links, rawaccel_dir(), os::path_text(home.scratch() / "unreadable.json"));
    EXPECT_TRUE(started_in.empty());
    EXPECT_FALSE(reload_posted());
    EXPECT_NE(log.take().find("failed to copy the settings file"), std::string::npos);
}

TEST_F(EditInRawAccel, a_program_that_cannot_start_posts_no_reload) {
    // The start hook fails as the system would for a missing executable; the profile stays "x"
    // because nothing is copied back.
    platform.start = [](const std::string&, const std::string&) -> Result<std::unique_ptr<ChildProcess>> {
        return fail("The system cannot find the file specified. (os error 2)");
    };
    write_bytes(home.scratch() / "game.json", "x");
    edit_in_rawaccel(links, rawaccel_dir(), os::path_text(home.scratch() / "game.json"));
    EXPECT_FALSE(reload_posted());
    EXPECT_EQ(read_bytes(home.scratch() / "game.json"), "x");
    EXPECT_NE(log.take().find("edit_in_rawaccel: failed to spawn"), std::string::npos);
}

// The forwarding task never returns, so it runs on a detached thread; the test waits up to ten
// seconds per event for both events to arrive in order, and each one brings its own repaint
// request.
TEST(ForwardRawInput, carries_every_event_into_the_ui_queue_and_asks_for_a_frame_each_time) {
    // The task runs for the life of the process, so what it uses must outlive every static
    // object: it is never freed.
    auto& platform = *new FakeGuiPlatform;
    auto& links = *new UiLinks(UiLinks::create(platform));
    // The raw receiver is copied into the lambda while links is captured by reference, which the
    // never-freed allocation above keeps valid after the test returns.
    std::thread([&links, raw = platform.raw.rx] { forward_raw_input(links, raw); }).detach();

    platform.raw.tx.send(win::MouseDeltaX{5});
    platform.raw.tx.send(win::RightCtrlDown{});
    std::vector<win::RawInputEvent> got;
    while (got.size() < 2) {
        auto polled = links.events_rx.recv_for(std::chrono::seconds(10));
        ASSERT_TRUE(polled.ready());
        got.push_back(std::get<RawInput>(*polled.item).event);
    }
    EXPECT_EQ(got, (std::vector<win::RawInputEvent>{win::MouseDeltaX{5}, win::RightCtrlDown{}}));
    EXPECT_GE(platform.repaints.load(), 2);
}

}  // namespace
