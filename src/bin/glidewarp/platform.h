#pragma once
// Everything the daemon asks of the operating system, behind one interface: the Windows
// build wires the real calls (platform_win.cpp), the native tests a fake. The daemon's
// decisions stay portable.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cfg.h"
#include "channel.h"
#include "config_watch.h"
#include "error.h"
#include "win.h"

struct ProcessEntry {
    uint32_t pid;
    std::string name;  // the executable's file name, as the process snapshot reports it
};

// How long a run of writer.exe may take. It normally ends within moments; one that hangs
// would hold up the loop, and with it switching and "Exit".
inline constexpr std::chrono::seconds kWriterBound{30};

// One run of RawAccel's writer.exe.
struct WriterRun {
    enum class Outcome {
        Finished,
        Terminated,  // still running at the bound: it was ended
        FailedToStart,
    } outcome;
    std::string error;  // the system's message when it could not be started, or could not be ended
    uint32_t pid = 0;   // when it started
};

// A client connection handed out by the pipe listener. The platform knows what it holds;
// the event loop keeps it beside the client's queue and lets it go when the client has left.
struct IpcConnectionHandle {
    virtual ~IpcConnectionHandle() = default;
    // Ends the connection from the event loop: its task stops whatever it waits for, closes
    // the pipe and ends as after any other failure. Returns at once.
    virtual void close() = 0;
};
// One result of the listener: a connected client, or the error of a failed accept.
struct AcceptResult {
    std::unique_ptr<IpcConnectionHandle> connection;
    std::string error;  // set when connection is null
};

// Keeps something running until it is destroyed (the file watcher, the pipe listener).
struct Running {
    virtual ~Running() = default;
};

using Frame = std::vector<uint8_t>;
inline constexpr size_t kClientQueueCapacity = 999;
// Pipe clients served at once; each costs a thread. GUIs are few.
inline constexpr size_t kMaxIpcClients = 64;

class Platform {
public:
    virtual ~Platform() = default;

    virtual std::chrono::steady_clock::time_point now() = 0;

    // ---- the configuration file
    virtual Result<cfg::Config> load_config() { return cfg::load_or_create(); }

    // ---- processes
    virtual std::vector<ProcessEntry> process_snapshot() = 0;
    virtual uint32_t own_pid() = 0;

    // ---- RawAccel
    virtual bool rawaccel_driver_installed() = 0;
    // Starts `program` in `working_dir` with exactly one argument and waits for it to end, at
    // most kWriterBound; a writer still running then is ended.
    virtual WriterRun run_writer(const std::string& program, const std::string& working_dir,
                                 const std::string& argument) = 0;

    // ---- the GUI and the user
    // Starts glidewarp_gui.exe; gives the debugging form of the start result.
    virtual std::string spawn_gui() = 0;
    virtual void set_foreground_window(uint64_t hwnd) = 0;
    virtual void show_toast(const std::string& body) = 0;

    // ---- what DaemonApp::run starts
    virtual void start_watcher() = 0;
    virtual std::optional<std::thread> spawn_tray_thread() = 0;
    virtual void start_menu_loop() = 0;
    virtual Result<std::unique_ptr<Running>> watch_config_folder(const std::filesystem::path& folder,
                                                                 chan::Sender<DebouncedResult> events) = 0;
    virtual chan::Receiver<win::WatchEvent> watch_receiver() = 0;
    // The listener delivers its accepts on `accepts` until the returned object is destroyed.
    virtual Result<std::unique_ptr<Running>> start_ipc_server(chan::Sender<AcceptResult> accepts) = 0;
    // Serves one connection on its own thread; detached. An error when the thread cannot be
    // started: the connection is then dropped.
    virtual Status spawn_ipc_client(std::shared_ptr<IpcConnectionHandle> connection, uint64_t client_id,
                                    chan::Sender<Frame> queue_tx, chan::Receiver<Frame> queue_rx) = 0;
    virtual void spawn_version_check() = 0;
    virtual chan::Receiver<bool> ctrl_c_receiver() = 0;

    // ---- what DaemonApp::exit does
    // Asks the tray thread's message loop to end and waits for the thread.
    virtual void stop_tray_thread(std::thread tray) = 0;
    [[noreturn]] virtual void end_process(int status) = 0;
};
