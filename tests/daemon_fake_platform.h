#pragma once
// A Platform that records what the daemon asks of the system and answers from fields the
// test sets: the process list, the driver, the writer's fate, the clock, the configuration
// file's openings.
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "os.h"
#include "platform.h"

struct WriterCall {
    std::string program;
    std::string working_dir;
    std::string argument;
    bool operator==(const WriterCall&) const = default;
};

// A connection as the fake listener hands it out: it tells whether the daemon closed it, and
// whether the daemon has let go of it.
struct FakeConnection final : IpcConnectionHandle {
    std::shared_ptr<std::atomic<bool>> closed = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);
    ~FakeConnection() override { *released = true; }
    void close() override { *closed = true; }
};

struct ProcessEnded : std::runtime_error {
    int status;
    explicit ProcessEnded(int s) : std::runtime_error("end_process"), status(s) {}
};

class FakePlatform final : public Platform {
public:
    // ---- what the test sets
    std::vector<ProcessEntry> processes;
    uint32_t pid = 100;
    bool driver = true;
    WriterRun::Outcome writer_outcome = WriterRun::Outcome::Finished;
    std::string writer_error = "The system cannot find the file specified. (os error 2)";
    uint32_t writer_pid = 4242;
    std::function<void()> while_writing;  // what happens elsewhere while a writer runs
    std::chrono::steady_clock::time_point clock = std::chrono::steady_clock::now();

    // ---- what the daemon did
    std::vector<WriterCall> writer_calls;
    std::vector<std::string> toasts;
    std::vector<uint64_t> foreground_requests;
    int gui_spawns = 0;
    int watcher_starts = 0;
    int menu_loops = 0;
    int version_checks = 0;
    struct Client {
        uint64_t id;
        chan::Sender<Frame> tx;
        chan::Receiver<Frame> rx;
        std::shared_ptr<IpcConnectionHandle> connection;
    };
    std::deque<Client> clients;  // the connections handed to spawn_ipc_client, with their queues

    // ---- sources the event loop takes (the test keeps the sending ends)
    chan::Sender<win::WatchEvent> watch_tx;
    chan::Receiver<win::WatchEvent> watch_rx;
    chan::Sender<bool> ctrl_c_tx;
    chan::Receiver<bool> ctrl_c_rx;
    chan::Sender<AcceptResult> accept_tx;          // set by start_ipc_server
    chan::Sender<DebouncedResult> config_events;  // set by watch_config_folder
    bool fail_folder_watch = false;
    std::vector<std::filesystem::path> watched_folders;  // one per watch set up
    int live_watches = 0;                                // set up and not yet dropped
    // Each load of the configuration fails with the next of these causes, as when another
    // program holds the file open without sharing; then loads read the file.
    std::deque<std::string> open_failures;
    int config_loads = 0;
    bool fail_ipc_server = false;
    bool clients_leave_at_once = false;  // spawn_ipc_client drops the queue's receiving end
    bool client_threads_fail = false;    // spawn_ipc_client cannot start the connection's thread
    std::mutex m;  // the loop runs on its own thread in some tests

    FakePlatform() {
        std::tie(watch_tx, watch_rx) = chan::bounded<win::WatchEvent>(win::kWatchChannelCapacity);
        std::tie(ctrl_c_tx, ctrl_c_rx) = chan::unbounded<bool>();
    }

    void set_processes(std::initializer_list<const char*> names) {
        processes.clear();
        uint32_t next = 1000;
        for (const char* n : names) processes.push_back({next++, n});
    }

    std::vector<std::string> writer_arguments() {
        std::lock_guard lk(m);
        std::vector<std::string> out;
        for (const auto& c : writer_calls) out.push_back(c.argument);
        return out;
    }

    size_t writer_count() {
        std::lock_guard lk(m);
        return writer_calls.size();
    }
    size_t client_count() {
        std::lock_guard lk(m);
        return clients.size();
    }
    bool listening() {
        std::lock_guard lk(m);
        return static_cast<bool>(accept_tx);
    }

    std::chrono::steady_clock::time_point now() override { return clock; }
    Result<cfg::Config> load_config() override {
        ++config_loads;
        if (open_failures.empty()) return cfg::load_or_create();
        const std::string cause = open_failures.front();
        open_failures.pop_front();
        return fail(Error{{"failed to load config file: " + os::path_text(cfg::config_file_path()),
                           "Failed to load configuration file", cause}});
    }
    std::vector<ProcessEntry> process_snapshot() override { return processes; }
    uint32_t own_pid() override { return pid; }
    bool rawaccel_driver_installed() override { return driver; }
    WriterRun run_writer(const std::string& program, const std::string& working_dir,
                         const std::string& argument) override {
        {
            std::lock_guard lk(m);
            writer_calls.push_back({program, working_dir, argument});
        }
        if (writer_outcome == WriterRun::Outcome::FailedToStart) return {writer_outcome, writer_error};
        if (while_writing) while_writing();
        return {writer_outcome, {}, writer_pid};
    }
    std::string spawn_gui() override {
        ++gui_spawns;
        return "Ok(Child { pid: 7 })";
    }
    void set_foreground_window(uint64_t hwnd) override { foreground_requests.push_back(hwnd); }
    void show_toast(const std::string& body) override { toasts.push_back(body); }
    void start_watcher() override { ++watcher_starts; }
    std::optional<std::thread> spawn_tray_thread() override { return std::nullopt; }
    void start_menu_loop() override { ++menu_loops; }
    Result<std::unique_ptr<Running>> watch_config_folder(const std::filesystem::path& folder,
                                                         chan::Sender<DebouncedResult> events) override {
        if (fail_folder_watch) return fail("failed to watch the folder");
        struct Watch : Running {
            int* live;
            explicit Watch(int* l) : live(l) { ++*live; }
            ~Watch() override { --*live; }
        };
        config_events = std::move(events);
        watched_folders.push_back(folder);
        return std::make_unique<Watch>(&live_watches);
    }
    chan::Receiver<win::WatchEvent> watch_receiver() override { return watch_rx; }
    Result<std::unique_ptr<Running>> start_ipc_server(chan::Sender<AcceptResult> accepts) override {
        if (fail_ipc_server) return fail("All pipe instances are busy. (os error 231)");
        std::lock_guard lk(m);
        accept_tx = std::move(accepts);
        return std::make_unique<Running>();
    }
    Status spawn_ipc_client(std::shared_ptr<IpcConnectionHandle> connection, uint64_t client_id,
                            chan::Sender<Frame> queue_tx, chan::Receiver<Frame> queue_rx) override {
        if (client_threads_fail) return fail("Resource temporarily unavailable");
        std::lock_guard lk(m);
        if (clients_leave_at_once) queue_rx = {};
        clients.push_back({client_id, std::move(queue_tx), std::move(queue_rx), std::move(connection)});
        return {};
    }
    void spawn_version_check() override { ++version_checks; }
    chan::Receiver<bool> ctrl_c_receiver() override { return ctrl_c_rx; }
    void stop_tray_thread(std::thread tray) override {
        if (tray.joinable()) tray.join();
    }
    [[noreturn]] void end_process(int status) override { throw ProcessEnded(status); }
};
