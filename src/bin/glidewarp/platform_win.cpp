// The daemon's Platform on Windows.
#include "platform_win.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <thread>

#include "command_line.h"
#include "folder_watch_win.h"
#include "os.h"
#include "pipe_server.h"
#include "tray.h"
#include "update_check.h"
#include "utf.h"
#include "util.h"
#include "win.h"
#include "win_gui/handle.h"
#include "win_gui/process.h"
#include "win_gui/win_error.h"

namespace {

// One process-wide channel, created on first use, links the console handler to whoever takes
// ctrl_c_receiver; each Ctrl+C or Ctrl+Break sends true on it.
chan::Channel<bool>& ctrl_c() {
    static auto c = chan::unbounded_channel<bool>();
    return c;
}

// Runs on the thread the system starts for console control events. Only Ctrl+C and Ctrl+Break are
// claimed, and returning TRUE keeps the default handler from ending the process; close, log-off
// and shutdown return FALSE and go on to the next handler.
BOOL WINAPI on_console_ctrl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    ctrl_c().tx.send(true);
    return TRUE;
}

// Each method hands straight to a Windows call or to the tray, pipe and watcher helpers; the
// single instance lives in windows_platform.
class WindowsPlatform final : public Platform {
public:
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }

    std::vector<ProcessEntry> process_snapshot() override {
        std::vector<ProcessEntry> out;
        // A failed snapshot gives an empty list rather than an error, so callers see no processes
        // running.
        file_handle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        if (!snap) return out;
        PROCESSENTRY32W e{};
        e.dwSize = sizeof e;
        // szExeFile is a fixed array of MAX_PATH wide characters; wcsnlen keeps the narrowing
        // inside it even without a terminator.
        for (BOOL ok = Process32FirstW(snap.get(), &e); ok; ok = Process32NextW(snap.get(), &e))
            out.push_back(ProcessEntry{e.th32ProcessID, utf::narrow(e.szExeFile, wcsnlen(e.szExeFile, MAX_PATH))});
        return out;
    }

    uint32_t own_pid() override { return GetCurrentProcessId(); }

    bool rawaccel_driver_installed() override { return util::rawaccel_driver_installed(); }

    WriterRun run_writer(const std::string& program, const std::string& working_dir,
                         const std::string& argument) override {
        // The command line is built by command_line::build from the program and the argument as
        // its only one.
        auto started = win::start_process(os::to_path(program), command_line::build(program, std::vector<std::string>{argument}), working_dir);
        if (!started) return WriterRun{WriterRun::Outcome::FailedToStart, started.error()};
        HANDLE process = started->process.get();
        // kWriterBound of 30 s becomes a 30000 ms wait.
        const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(kWriterBound);
        // Any result but a timeout counts as Finished, with no error text.
        if (WaitForSingleObject(process, static_cast<DWORD>(bound.count())) != WAIT_TIMEOUT)
            return WriterRun{WriterRun::Outcome::Finished, {}, started->pid};
        // Exit code 1 marks a writer that was ended.
        if (!TerminateProcess(process, 1)) {
            std::string error = win::last_error_text();
            // A failed TerminateProcess may mean the writer exited between the wait and the call;
            // a zero-length wait tells which.
            if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0)  // it ended by itself just now
                return WriterRun{WriterRun::Outcome::Finished, {}, started->pid};
            return WriterRun{WriterRun::Outcome::Terminated, std::move(error), started->pid};
        }
        WaitForSingleObject(process, 1000);  // ending is asynchronous: let it be gone before the loop goes on
        return WriterRun{WriterRun::Outcome::Terminated, {}, started->pid};
    }

    std::string spawn_gui() override { return win::start_program_by_name("glidewarp_gui.exe"); }

    void set_foreground_window(uint64_t hwnd) override {
        // The handle arrives as a 64-bit number; going through uintptr_t gives back the
        // pointer-sized HWND.
        SetForegroundWindow(reinterpret_cast<HWND>(static_cast<uintptr_t>(hwnd)));
    }

    void show_toast(const std::string& body) override { ::show_toast(body); }

    void start_watcher() override { win::start_watcher(); }

    // A thread that cannot be created ends the whole process with status 1 after writing the
    // reason to stderr, so this never returns an empty optional.
    std::optional<std::thread> spawn_tray_thread() override {
        try {
            return std::thread(tray_thread, shell_notify_icon());
        } catch (const std::system_error& e) {
            std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
            std::fflush(stderr);
            end_process(1);
        }
    }

    // Detached: menu_event_loop never returns, so nothing could join it.
    void start_menu_loop() override { std::thread(menu_event_loop).detach(); }

    Result<std::unique_ptr<Running>> watch_config_folder(const std::filesystem::path& folder,
                                                         chan::Sender<DebouncedResult> events) override {
        return watch_folder(folder, std::move(events));
    }

    chan::Receiver<win::WatchEvent> watch_receiver() override { return win::watch_receiver(); }

    Result<std::unique_ptr<Running>> start_ipc_server(chan::Sender<AcceptResult> accepts) override {
        return ::start_ipc_server(std::move(accepts));
    }

    Status spawn_ipc_client(std::shared_ptr<IpcConnectionHandle> connection, uint64_t client_id,
                            chan::Sender<Frame> queue_tx, chan::Receiver<Frame> queue_rx) override {
        return ::spawn_ipc_client(std::move(connection), client_id, std::move(queue_tx), std::move(queue_rx));
    }

    // Detached, so the caller does not wait for check_latest_version.
    void spawn_version_check() override { std::thread([] { check_latest_version(); }).detach(); }

    chan::Receiver<bool> ctrl_c_receiver() override {
        // The handler is registered only when a receiver is asked for; what comes back is the
        // receiving end of the one process-wide channel.
        SetConsoleCtrlHandler(on_console_ctrl, TRUE);
        return ctrl_c().rx;
    }

    void stop_tray_thread(std::thread tray) override {
        // The quit request reaches the tray thread only once it runs its message loop, so it
        // is repeated until the thread has ended.
        while (!tray_thread_ended()) {
            win::quit_message_loop();
            Sleep(50);
        }
        // Joined only after the end flag is set, so the join does not wait on a running message
        // loop.
        tray.join();
    }

    [[noreturn]] void end_process(int status) override {
        // Logs are flushed first because ExitProcess ends every thread at once.
        util::flush_logs();
        ExitProcess(static_cast<UINT>(status));
    }
};

}  // namespace

// A function-local static: built on the first call, the same object on every later one.
Platform& windows_platform() {
    static WindowsPlatform platform;
    return platform;
}
