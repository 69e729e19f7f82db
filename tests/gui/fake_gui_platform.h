/*
 * Stands in for the system behind the GUI: each GuiPlatform call either appends what it was asked
 * to a public record field or counter, or answers from a field the test set beforehand. Spawned
 * tasks are only queued in tasks together with a shared done flag, and the TaskHandle handed back
 * shares that flag, so the GUI sees a task as unfinished until the test calls run_task with its
 * spawn index. run_elevated also changes state: an installer that Ended sets driver to
 * driver_after_installer, so a later rawaccel_driver_installed call sees the result of the
 * install.
 */
#pragma once
// A GuiPlatform that records what the GUI asks of the system and answers from fields the
// test sets. Tasks are kept, not run: a test runs the one it means to.
#include <atomic>
#include <deque>
#include <mutex>

#include "gui_platform.h"

class FakeGuiPlatform final : public GuiPlatform {
public:
    // ---- what the test sets
    Clock::time_point clock = Clock::now();
    bool driver = true;
    std::optional<std::string> folder_choice;  // what the pickers answer
    std::optional<std::string> file_choice;
    win::Rect monitor{0, 0, 1920, 1080};
    std::string temp = "/tmp";
    // By default every pipe connection fails with an OS-style error, so the GUI stays unconnected
    // until a test replaces this function.
    std::function<Result<std::unique_ptr<PipeStream>>(chan::Receiver<IpcSendItem>)> connect =
        [](chan::Receiver<IpcSendItem>) -> Result<std::unique_ptr<PipeStream>> {
        return fail("The system cannot find the file specified. (os error 2)");
    };
    // Returned as is by run_elevated; by default an Ended run with exit code 0.
    ElevatedRun installer_run{ElevatedRun::Outcome::Ended, 0, {}};
    bool driver_after_installer = true;  // what the driver check says once the installer ended
    // By default every feedback request is answered with status 200.
    std::function<Result<uint32_t>(const std::string&, const std::string&)> post =
        [](const std::string&, const std::string&) -> Result<uint32_t> { return 200u; };
    std::function<Result<std::unique_ptr<ChildProcess>>(const std::string&, const std::string&)> start =
        [](const std::string&, const std::string&) -> Result<std::unique_ptr<ChildProcess>> {
        return fail("The system cannot find the file specified. (os error 2)");
    };

    // ---- what the GUI did
    std::atomic<int> repaints{0};
    struct Task {
        std::function<void()> body;
        // Shared with the TaskHandle given to the GUI and set only by run_task.
        std::shared_ptr<std::atomic<bool>> done;
    };
    // Kept in spawn order and never removed, so tasks.size() - 1 taken right after a spawn keeps
    // naming that task.
    std::deque<Task> tasks;
    std::vector<std::string> picks;  // "folder <start>" or "file <start>"
    std::vector<std::string> urls;
    int daemon_starts = 0;
    int raw_input_starts = 0;
    std::vector<bool> raw_input_switches;
    std::vector<std::string> elevated;  // "<program> in <folder>"
    std::vector<std::string> posted;    // the bodies sent
    // The sum of every sleep_for request; no real time passes.
    Clock::duration slept{};
    // raw_input_receiver hands out this channel's receiver on each call.
    chan::Channel<win::RawInputEvent> raw = chan::unbounded_channel<win::RawInputEvent>();

    // Runs the task spawned `index`-th and marks it finished.
    void run_task(size_t index) {
        // at() throws std::out_of_range for an index never spawned; done is stored only after the
        // body returns, so the body still sees its own handle unfinished.
        tasks.at(index).body();
        tasks.at(index).done->store(true);
    }

    // ---- GuiPlatform
    Clock::time_point now() override { return clock; }
    void sleep_for(Clock::duration duration) override { slept += duration; }
    void request_repaint() override { ++repaints; }
    TaskHandle spawn_task(std::function<void()> body) override {
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The body is only queued here; nothing runs until run_task.
        tasks.push_back(Task{std::move(body), done});
        return TaskHandle(done);
    }
    Result<std::unique_ptr<PipeStream>> connect_pipe(chan::Receiver<IpcSendItem> sends) override {
        return connect(std::move(sends));
    }
    void start_raw_input() override { ++raw_input_starts; }
    chan::Receiver<win::RawInputEvent> raw_input_receiver() override { return raw.rx; }
    void set_raw_input_enabled(bool enabled) override { raw_input_switches.push_back(enabled); }
    std::optional<std::string> pick_folder(const std::string& start_folder) override {
        picks.push_back("folder " + start_folder);
        return folder_choice;
    }
    std::optional<std::string> pick_file(const std::string& start_folder) override {
        picks.push_back("file " + start_folder);
        return file_choice;
    }
    std::string start_daemon() override {
        ++daemon_starts;
        return "Ok(Child { pid: 42 })";
    }
    Result<std::unique_ptr<ChildProcess>> start_program(const std::string& program,
                                                        const std::string& working_dir) override {
        return start(program, working_dir);
    }
    void open_url(const std::string& url) override { urls.push_back(url); }
    ElevatedRun run_elevated(const std::string& program, const std::string& working_dir,
                             std::chrono::milliseconds) override {
        elevated.push_back(program + " in " + working_dir);
        // Only an installer that ended updates the driver check; StillRunning and NotStarted leave
        // driver as it was.
        if (installer_run.outcome == ElevatedRun::Outcome::Ended) driver = driver_after_installer;
        return installer_run;
    }
    Result<uint32_t> post_json(const std::string& url, const std::string& body) override {
        // The body is recorded before the answer is computed, so a failing request still appears
        // in posted.
        posted.push_back(body);
        return post(url, body);
    }
    win::Rect monitor_rect_at(int32_t, int32_t) override { return monitor; }
    bool rawaccel_driver_installed() override { return driver; }
    std::string temp_dir() override { return temp; }
};
