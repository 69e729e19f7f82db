#pragma once
// The daemon's whole state and its handlers. Everything here runs on the event-loop
// thread; other threads reach the daemon only through channels.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app_event.h"
#include "cfg.h"
#include "channel.h"
#include "config_watch.h"
#include "error.h"
#include "ipc.h"
#include "platform.h"
#include "semver.h"
#include "stats/stats.h"
#include "trigger_match.h"

inline constexpr const char* kTarget = "glidewarp";
inline constexpr const char* kDefaultProfileId = "Default";
const semver::SemVer& own_version();  // 3.4.0

enum class DisabledReason {
    Initializing,
    GlideWarpGuiIsRunning,
    GlideWarpGuiIsActiveWindow,
    RawAccelGuiIsRunning,
    RawAccelGuiIsActiveWindow,
};
const char* name_of(DisabledReason reason);
// None, or Some(RawAccelGuiIsRunning)
std::string debug_form(const std::optional<DisabledReason>& reason);

// A pipe client as the event loop keeps it: the sending end of its frame queue, and its
// connection, to close it when the client stops reading.
struct IpcClient {
    chan::Sender<Frame> queue;
    std::shared_ptr<IpcConnectionHandle> connection;
};

struct DaemonApp {
    using Clock = std::chrono::steady_clock;

    Platform* platform = nullptr;  // not owned; outlives the record

    std::optional<uint64_t> gui_hwnd;
    cfg::Config config;
    trigger_match::CompiledTriggers triggers;  // the patterns of `config`, compiled once per loaded configuration
    std::string active_profile_fingerprint;
    std::string active_profile_id = kDefaultProfileId;
    std::string active_profile_id_wanted = kDefaultProfileId;
    std::filesystem::path config_path;
    std::string foreground_title;
    std::string foreground_exe_path;
    stats::Stats stats;
    Clock::time_point running_time_mark;
    Clock::time_point last_stats_save;
    chan::Sender<AppEvent> app_tx;
    chan::Receiver<AppEvent> app_rx;
    std::map<uint64_t, IpcClient> clients;
    std::optional<std::thread> tray_thread_handle;
    std::optional<semver::SemVer> latest_version;
    bool initialized = false;
    bool rawaccel_running = false;
    std::optional<DisabledReason> disabled_reason = DisabledReason::Initializing;
    chan::Receiver<bool> ctrl_c;  // taken by run
    bool stopping = false;        // "Exit" or Ctrl-C was taken: the loop ends once the handler returns

    // The watch of the configuration folder, set up by `run` and again whenever it fails;
    // each watch reports on a copy of `config_events_tx`.
    std::unique_ptr<Running> config_watch;
    chan::Sender<DebouncedResult> config_events_tx;
    int config_watch_failures = 0;                  // since a watch last reported changes
    std::optional<Clock::time_point> rewatch_due;   // when to try to watch the folder again
    int reload_retries = 0;                         // of a reload that could not open the file
    std::optional<Clock::time_point> reload_due;    // when to try that reload again

    // Loads the configuration and the statistics; counts the boot.
    static Result<DaemonApp> create(Platform& platform);

    // The event loop: returns when "Exit" or Ctrl-C ends it, or with an error when a start
    // step fails or a source closes.
    Status run();

    // Saves the statistics, stops the tray thread and ends the process with status 0.
    [[noreturn]] void exit();

    // ---- switching
    void evaluate_triggers(std::string title, std::string image_path);
    void report_costly_triggers(const std::vector<trigger_match::TriggerRef>& over_bound);
    void update_disabled_reason();
    void swap_to_profile();
    void apply_profile(const cfg::Profile& profile);
    cfg::Profile get_profile(std::string_view id) const;
    // "Default", or the id of a profile of the configuration in force.
    bool knows_profile(std::string_view id) const;
    void refresh_rawaccel_running();
    bool is_gui_running();
    void on_tick();

    // ---- reload
    void on_config_changed(DebouncedResult result);
    // Reads the configuration file and takes it over; a file that could not be opened (held
    // by another program while it saves) is tried again a few times, on later ticks.
    void reload_config();
    // Watches the configuration folder, making it first when it is missing.
    Status watch_config_folder();
    void on_config_watch_failed(const std::vector<std::string>& errors);
    void rewatch_config_folder();
    // Gives the delay until the next attempt.
    std::chrono::seconds schedule_rewatch();

    // ---- the rest of the loop's handlers
    void save_stats();
    void show_gui();
    void broadcast(const ipc::Ipc& message);
    void on_latest_version(semver::SemVer latest);
    // True when the event ends the loop.
    bool on_app_event(AppEvent event);
    // Logs the event as the loop received it, then handles it.
    bool take_app_event(AppEvent event);
    // True once "Exit" or Ctrl-C is among what the loop has been sent; handles the daemon
    // events queued before it.
    bool stop_requested();
    void accept(AcceptResult result, uint64_t& next_client_id);

    // Replaces the configuration in force (and its compiled triggers).
    void set_config(cfg::Config next);
};

// True when another process named exactly "glidewarp.exe" exists.
bool is_already_running(Platform& platform);
