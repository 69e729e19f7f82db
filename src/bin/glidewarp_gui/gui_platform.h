#pragma once
// Everything the GUI asks of the operating system, behind one interface: the Windows build
// wires the real calls (platform_win.cpp), the native tests a fake. The record, its frame,
// the views, the editing operations and the background tasks' decisions stay portable.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "channel.h"
#include "error.h"
#include "pipe_stream.h"
#include "win.h"

// Tells whoever started a background task whether it has ended.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<const std::atomic<bool>> done) : done_(std::move(done)) {}
    bool finished() const { return !done_ || done_->load(); }

private:
    std::shared_ptr<const std::atomic<bool>> done_;
};

// A program the GUI started and may wait for.
class ChildProcess {
public:
    virtual ~ChildProcess() = default;
    // Until it has ended, without a time limit.
    virtual void wait() = 0;
};

// RawAccel's installer, started elevated and waited for.
struct ElevatedRun {
    enum class Outcome { Ended, StillRunning, NotStarted } outcome = Outcome::NotStarted;
    uint32_t exit_code = 0;  // with Ended
    std::string error;       // with NotStarted: why (the prompt declined, say)
};

class GuiPlatform {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~GuiPlatform() = default;

    virtual Clock::time_point now() = 0;
    // A background task's pause.
    virtual void sleep_for(Clock::duration duration) = 0;

    // ---- the UI context: another frame as soon as possible. Any thread; before the main
    // window exists the request waits for it.
    virtual void request_repaint() = 0;

    // ---- background tasks: each on a thread of its own; a fault inside one shows the crash
    // box and ends only that task.
    virtual TaskHandle spawn_task(std::function<void()> body) = 0;

    // ---- the daemon's pipe: one connection, which also waits on the UI's send queue.
    virtual Result<std::unique_ptr<PipeStream>> connect_pipe(chan::Receiver<IpcSendItem> sends) = 0;

    // ---- raw input (the raw-input thread and its channel; registration on and off)
    virtual void start_raw_input() = 0;
    virtual chan::Receiver<win::RawInputEvent> raw_input_receiver() = 0;
    virtual void set_raw_input_enabled(bool enabled) = 0;

    // ---- native pickers: block the main thread until the user closes them
    virtual std::optional<std::string> pick_folder(const std::string& start_folder) = 0;
    virtual std::optional<std::string> pick_file(const std::string& start_folder) = 0;

    // ---- other programs, the shell and the screen
    // Starts glidewarp.exe; gives the debugging form of the start result.
    virtual std::string start_daemon() = 0;
    // Starts `program` without arguments in `working_dir`, not elevated.
    virtual Result<std::unique_ptr<ChildProcess>> start_program(const std::string& program,
                                                                const std::string& working_dir) = 0;
    virtual void open_url(const std::string& url) = 0;
    // Starts `program` (a full path) elevated in `working_dir` and waits for it up to `limit`.
    virtual ElevatedRun run_elevated(const std::string& program, const std::string& working_dir,
                                     std::chrono::milliseconds limit) = 0;
    // POSTs `body` as JSON to `url` with the User-Agent glidewarp_gui; gives the response's
    // status, or the error when no response came.
    virtual Result<uint32_t> post_json(const std::string& url, const std::string& body) = 0;
    virtual win::Rect monitor_rect_at(int32_t x, int32_t y) = 0;
    virtual bool rawaccel_driver_installed() = 0;
    // The user's temporary folder.
    virtual std::string temp_dir() = 0;
};
