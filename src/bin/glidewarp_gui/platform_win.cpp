/*
 * Implements the GUI's platform interface on Windows as one process-wide Platform. It covers
 * detached threads for tasks, a repaint message posted to the main window, the pipe stream, raw
 * input and the shell pickers. It also starts programs, plainly or elevated, posts JSON over HTTP
 * and reads the temp folder. The main window is offered once through a OnceSlot: request_repaint
 * blocks until it is there, while the pickers use it only if it is already set.
 */
#include "platform_win.h"

#include <shellapi.h>

#include <thread>

#include "crash_box_win.h"
#include "os.h"
#include "pickers_win.h"
#include "pipe_client_win.h"
#include "utf.h"
#include "util.h"
#include "win_gui/http.h"
#include "win_gui/process.h"
#include "win_gui/win_error.h"

namespace {

class Child final : public ChildProcess {
public:
    explicit Child(kernel_handle process) : process_(std::move(process)) {}
    // Blocks with no time limit until the child process ends.
    void wait() override { WaitForSingleObject(process_.get(), INFINITE); }

private:
    kernel_handle process_;
};

class Platform final : public WindowsGuiPlatform {
public:
    Clock::time_point now() override { return Clock::now(); }
    void sleep_for(Clock::duration duration) override { std::this_thread::sleep_for(duration); }

    void set_main_window(HWND window) override { main_window_.offer(window); }

    // Requests that come while one is pending are the same request.
    void request_repaint() override {
        // Blocks until set_main_window has offered a window, so a task that asks for a repaint
        // early waits for it.
        const HWND window = main_window_.wait();
        // exchange posts only when no repaint was pending: ten requests before repaint_taken post
        // a single message.
        if (!repaint_pending_.exchange(true)) PostMessageW(window, kRepaintMessage, 0, 0);
    }

    // Clearing the flag lets the next request post a fresh message.
    void repaint_taken() override { repaint_pending_.store(false); }

    TaskHandle spawn_task(std::function<void()> body) override {
        // done is shared by the thread and the handle; it is set when body returns through
        // run_guarded, or at once when the thread cannot start.
        auto done = std::make_shared<std::atomic<bool>>(false);
        try {
            std::thread([body = std::move(body), done] {
                run_guarded(body);
                done->store(true);
            }).detach();
        } catch (const std::system_error& e) {
            util::error("glidewarp_gui", "failed to start a task", {util::field("err", e.what())});
            done->store(true);
        }
        return TaskHandle(done);
    }

    Result<std::unique_ptr<PipeStream>> connect_pipe(chan::Receiver<IpcSendItem> sends) override {
        return open_pipe_stream(std::move(sends));
    }

    void start_raw_input() override { win::start_raw_input(); }
    chan::Receiver<win::RawInputEvent> raw_input_receiver() override { return win::raw_input_receiver(); }
    void set_raw_input_enabled(bool enabled) override { win::set_hooks_enabled(enabled); }

    std::optional<std::string> pick_folder(const std::string& start_folder) override {
        return pick_folder_win(owner(), start_folder);
    }
    std::optional<std::string> pick_file(const std::string& start_folder) override {
        return pick_file_win(owner(), start_folder);
    }

    std::string start_daemon() override { return win::start_program_by_name("glidewarp.exe"); }

    Result<std::unique_ptr<ChildProcess>> start_program(const std::string& program,
                                                        const std::string& working_dir) override {
        // The command line is the quoted program path alone, so a path with spaces stays one
        // argument.
        auto started = win::start_process(os::to_path(program), "\"" + program + "\"", working_dir);
        if (!started) return fail(started.error());
        return std::make_unique<Child>(std::move(started->process));
    }

    void open_url(const std::string& url) override {
        const std::wstring wide = utf::widen(url);
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }

    ElevatedRun run_elevated(const std::string& program, const std::string& working_dir,
                             std::chrono::milliseconds limit) override {
        const std::wstring file = utf::widen(program);
        const std::wstring folder = utf::widen(working_dir);
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        // NOCLOSEPROCESS returns the process handle for the wait below, NOASYNC makes the call
        // finish before returning, and FLAG_NO_UI keeps the shell from showing error dialogs.
        info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
        info.lpVerb = L"runas";
        info.lpFile = file.c_str();
        info.lpDirectory = folder.c_str();
        info.nShow = SW_SHOWNORMAL;
        // A call that succeeds with no process handle is also treated as not started.
        if (!ShellExecuteExW(&info) || !info.hProcess)
            return ElevatedRun{ElevatedRun::Outcome::NotStarted, 0, win::last_error_text()};
        // The handle is owned here, so it is closed on every return.
        const kernel_handle process(info.hProcess);
        // A timeout or a failed wait reports StillRunning, with no exit code.
        if (WaitForSingleObject(process.get(), static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
            return ElevatedRun{ElevatedRun::Outcome::StillRunning, 0, {}};
        DWORD code = 0;
        // If GetExitCodeProcess fails, the code stays 0.
        GetExitCodeProcess(process.get(), &code);
        return ElevatedRun{ElevatedRun::Outcome::Ended, code, {}};
    }

    // A dead service must not leave "Sending" for ever: every step of the request has a bound.
    Result<uint32_t> post_json(const std::string& url, const std::string& body) override {
        auto response = win::http_request(win::HttpRequest{.method = "POST",
                                                           .url = url,
                                                           .headers = {"Content-Type: application/json"},
                                                           .body = body,
                                                           .user_agent = "glidewarp_gui",
                                                           .timeout = std::chrono::seconds(30)});
        if (!response) return fail(std::move(response.error()));
        return response->status;
    }

    win::Rect monitor_rect_at(int32_t x, int32_t y) override { return win::monitor_rect_at(x, y); }

    bool rawaccel_driver_installed() override { return util::rawaccel_driver_installed(); }

    std::string temp_dir() override {
        wchar_t buf[MAX_PATH + 2];
        // The buffer holds MAX_PATH + 1 characters plus a terminator; a result of 0, or one larger
        // than the buffer (the size it would need), gives an empty string.
        const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
        return n > 0 && n <= MAX_PATH + 1 ? utf::narrow(buf, n) : std::string();
    }

private:
    HWND owner() {
        const HWND* window = main_window_.try_get();
        // With no main window yet, the picker opens without an owner.
        return window ? *window : nullptr;
    }

    chan::OnceSlot<HWND> main_window_;
    std::atomic<bool> repaint_pending_{false};
};

}  // namespace

WindowsGuiPlatform& windows_gui_platform() {
    // A function-local static, built once on the first call and shared by every caller.
    static Platform platform;
    return platform;
}
