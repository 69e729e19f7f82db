/*
 * Handlers of the daemon's event loop. They pick a profile from the window in front through the
 * compiled triggers and run RawAccel's writer.exe to apply it, holding off switching while a
 * disabled reason is set. Configuration reloads start from folder-watch batches; retries and new
 * watches are scheduled as due times that on_tick checks. Pipe clients receive broadcast frames
 * through bounded queues. Tray, pipe and version events arrive on the app channel and are also
 * drained inside apply_profile through stop_requested.
 */
#include "daemon_app.h"

#include <algorithm>
#include <cstdlib>

#include "debug_form.h"
#include "os.h"
#include "ulid.h"
#include "util.h"
#include "winpath.h"

namespace {

constexpr const char* kRawAccelProgram = "rawaccel.exe";
constexpr const char* kGuiProgram = "glidewarp_gui.exe";
constexpr const char* kDaemonProgram = "glidewarp.exe";

// Each call takes a fresh process snapshot, so every check costs a full process listing.
bool any_process_named(Platform& platform, std::string_view name) {
    for (const ProcessEntry& p : platform.process_snapshot())
        if (p.name == name) return true;
    return false;
}

// The command as the log shows it: cd "C:\\RawAccel" && "C:\\RawAccel\\writer.exe" "settings.json"
std::string command_debug_form(const std::string& program, const std::string& dir, const std::string& argument) {
    // Used only for log lines; the real start goes through Platform::run_writer with the same
    // three values.
    return "cd " + debug_quote(dir) + " && " + debug_quote(program) + " " + debug_quote(argument);
}

// A file that another program holds open without sharing (an editor or a sync tool while it
// saves) cannot be opened for a moment: such a reload is tried again after growing delays,
// about a quarter of a minute in all.
constexpr int kReloadRetries = 4;

// 1 s, 2 s, 4 s, ... up to about a minute.
std::chrono::seconds backoff(int step) { return std::chrono::seconds(int64_t{1} << std::min(step, 6)); }

// Only an error whose chain holds exactly this context text counts as a file that could not be
// opened, so retries depend on this wording matching the loader's.
bool could_not_open(const Error& error) {
    return std::find(error.chain.begin(), error.chain.end(), "Failed to load configuration file") != error.chain.end();
}

// When no file name can be taken from the path, for example an empty one before any window was
// seen, the answer is false.
bool program_in_front_is(const std::string& exe_path, std::string_view name) {
    auto file = winpath::file_name(exe_path);
    return file && *file == name;
}

}  // namespace

// Parsed once, on the first call, and shared by all later calls.
const semver::SemVer& own_version() {
    static const semver::SemVer v = *semver::parse("3.4.0");
    return v;
}

const char* name_of(DisabledReason reason) {
    switch (reason) {
        case DisabledReason::Initializing: return "Initializing";
        case DisabledReason::GlideWarpGuiIsRunning: return "GlideWarpGuiIsRunning";
        case DisabledReason::GlideWarpGuiIsActiveWindow: return "GlideWarpGuiIsActiveWindow";
        case DisabledReason::RawAccelGuiIsRunning: return "RawAccelGuiIsRunning";
        case DisabledReason::RawAccelGuiIsActiveWindow: return "RawAccelGuiIsActiveWindow";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

std::string debug_form(const std::optional<DisabledReason>& reason) {
    return reason ? debug_some(name_of(*reason)) : debug_none();
}

bool is_already_running(Platform& platform) {
    const uint32_t own = platform.own_pid();
    // The own pid is left out, so the calling process never counts itself.
    for (const ProcessEntry& p : platform.process_snapshot())
        if (p.name == kDaemonProgram && p.pid != own) return true;
    return false;
}

// ---------------------------------------------------------------- start-up

Result<DaemonApp> DaemonApp::create(Platform& platform) {
    // A configuration that cannot be loaded ends start-up before any channel or slot is touched.
    auto config = platform.load_config();
    if (!config) return fail(config.error());

    DaemonApp app;
    app.platform = &platform;
    // Goes through set_config so the triggers are compiled together with the configuration.
    app.set_config(std::move(*config));

    auto [tx, rx] = chan::bounded<AppEvent>(kAppEventCapacity);
    // The slot is offered tx before tx is moved into app_tx; offering after the move would hand
    // over an emptied sender.
    app_tx_slot().offer(tx);
    app.app_tx = std::move(tx);
    app.app_rx = std::move(rx);

    app.config_path = cfg::config_file_path();

    // Statistics that cannot be read start afresh, without a word.
    app.stats = stats::load().value_or(stats::Stats{});
    // A missing client id gets a fresh ULID, which the next save_stats writes out, so later boots
    // keep the same id.
    if (app.stats.client_id.empty()) app.stats.client_id = ulid::to_bytes(ulid::generate());
    stats::count_one(app.stats.boot_count);
    app.stats.version = 1;

    // Running time is measured from here, and the first periodic save comes 60 s after start.
    app.running_time_mark = platform.now();
    app.last_stats_save = app.running_time_mark;
    return app;
}

void DaemonApp::set_config(cfg::Config next) {
    config = std::move(next);
    // Compiled triggers are addressed by profile and trigger position, so they are rebuilt with
    // every configuration; this also clears the over_bound_reported flags, letting each costly
    // trigger be reported once more.
    triggers = trigger_match::compile(config);
}

// ---------------------------------------------------------------- switching

void DaemonApp::evaluate_triggers(std::string title, std::string image_path) {
    // Stored before update_disabled_reason, which reads foreground_exe_path.
    foreground_title = std::move(title);
    foreground_exe_path = std::move(image_path);
    update_disabled_reason();

    const auto match = trigger_match::first_matching_profile(triggers, foreground_title, foreground_exe_path);
    report_costly_triggers(match.over_bound);
    // match.profile is a position in config.profiles; no matching trigger means "Default".
    const std::string wanted = match.profile ? config.profiles[*match.profile].id : kDefaultProfileId;
    if (wanted != active_profile_id_wanted) {
        util::debug(kTarget, "active_profile_id_wanted: " + active_profile_id_wanted + " --> " + wanted);
    }
    // The wish is recorded even while disabled, so swap_to_profile can act on it once no reason
    // holds.
    active_profile_id_wanted = wanted;
    swap_to_profile();
}

// Once per trigger and loaded configuration: a title that changes often would otherwise
// repeat the line several times a second in a log that is never rotated.
void DaemonApp::report_costly_triggers(const std::vector<trigger_match::TriggerRef>& over_bound) {
    for (const trigger_match::TriggerRef& ref : over_bound) {
        // Taken by reference, so the flag stays set in triggers for later calls.
        trigger_match::CompiledTrigger& compiled = triggers.profiles[ref.profile][ref.trigger];
        if (compiled.over_bound_reported) continue;
        compiled.over_bound_reported = true;
        util::warn(kTarget, "trigger pattern too costly to match, counted as no match",
                   {util::field("profile", config.profiles[ref.profile].name),
                    util::field("trigger", config.profiles[ref.profile].triggers[ref.trigger].value)});
    }
}

void DaemonApp::update_disabled_reason() {
    // The order of the checks sets the priority: Initializing, then RawAccel running, then
    // RawAccel in front, then the GlideWarp GUI in the way the configuration chooses.
    std::optional<DisabledReason> reason;
    if (!initialized) {
        reason = DisabledReason::Initializing;
    } else if (rawaccel_running) {
        reason = DisabledReason::RawAccelGuiIsRunning;
    } else if (program_in_front_is(foreground_exe_path, kRawAccelProgram)) {
        reason = DisabledReason::RawAccelGuiIsActiveWindow;
    } else if (config.disable_when_glidewarp_gui_is &&
               config.disable_when_glidewarp_gui_is_kind == cfg::RunningKind::Running) {
        if (is_gui_running()) reason = DisabledReason::GlideWarpGuiIsRunning;
    } else if (config.disable_when_glidewarp_gui_is &&
               config.disable_when_glidewarp_gui_is_kind == cfg::RunningKind::ActiveWindow) {
        if (program_in_front_is(foreground_exe_path, kGuiProgram)) reason = DisabledReason::GlideWarpGuiIsActiveWindow;
    }

    // An unchanged reason logs and applies nothing, so calling this on every tick costs only the
    // checks.
    if (reason == disabled_reason) return;
    util::debug(kTarget, "disabled_reason: " + debug_form(disabled_reason) + " --> " + debug_form(reason));
    // Assigned before apply_profile, which returns at once while disabled_reason is set.
    disabled_reason = reason;
    if (!reason) {
        const cfg::Profile profile = get_profile(active_profile_id);
        util::debug(kTarget, "no longer disabled --> reapply profile", {util::field_raw("profile", cfg::debug_form(profile))});
        // The profile in force is written again, not the wanted one: with A active and B wanted, A
        // is applied here and the swap_to_profile that follows applies B, running writer.exe
        // twice.
        apply_profile(profile);
    }
}

void DaemonApp::swap_to_profile() {
    if (disabled_reason) return;
    // A wanted profile that a reload removed stands for "Default": once that is in force there
    // is nothing to switch to until the window in front or the configuration changes.
    std::string_view target = active_profile_id_wanted;
    // Comparing the resolved target keeps an unknown wanted id from causing a fresh switch to
    // "Default" on every tick.
    if (!knows_profile(target)) target = kDefaultProfileId;
    if (target == active_profile_id) return;
    // Counted before applying, so a failed application still counts as a switch.
    stats::count_one(stats.profile_switch_count);
    // For an unknown wanted id, get_profile returns the "Default" profile, the same profile as
    // target.
    const cfg::Profile profile = get_profile(active_profile_id_wanted);
    util::debug(kTarget, "swap to profile", {util::field_raw("profile", cfg::debug_form(profile))});
    // Set before applying: a failed application is not retried until the next switch.
    active_profile_id = profile.id;
    apply_profile(profile);
}

void DaemonApp::apply_profile(const cfg::Profile& profile) {
    if (disabled_reason) return;
    // stop_requested handles queued tray, pipe and version events; once "Exit" or Ctrl-C is among
    // them, writer.exe is not started.
    if (stop_requested()) return;
    if (!platform->rawaccel_driver_installed()) {
        util::error(kTarget, "rawaccel driver is not installed");
        return;
    }
    // writer.exe is run from the RawAccel folder, with that folder as working directory and the
    // profile's file as its only argument.
    const std::string program = winpath::join(config.rawaccel_dir, "writer.exe");
    const std::string cmd = command_debug_form(program, config.rawaccel_dir, profile.file);
    util::debug(kTarget, "run command", {util::field_raw("cmd", cmd)});

    const WriterRun run = platform->run_writer(program, config.rawaccel_dir, profile.file);
    // A writer that never started leaves active_profile_id_wanted, the broadcast and the
    // fingerprint untouched.
    if (run.outcome == WriterRun::Outcome::FailedToStart) {
        util::debug(kTarget, "ERROR: Failed to change profile",
                    {util::field_raw("err", run.error), util::field_raw("cmd", cmd)});
        platform->show_toast("ERROR: Failed to change profile: " + run.error);
        return;
    }
    // An empty error means the hung writer was terminated; a non-empty one means termination
    // failed. In both cases the profile is still taken as applied below.
    if (run.outcome == WriterRun::Outcome::Terminated && run.error.empty()) {
        util::error(kTarget, "writer.exe did not end in time --> terminated",
                    {util::field("pid", run.pid), util::field_raw("cmd", cmd)});
    } else if (run.outcome == WriterRun::Outcome::Terminated) {
        util::error(kTarget, "writer.exe did not end in time and could not be terminated",
                    {util::field("pid", run.pid), util::field_raw("err", run.error), util::field_raw("cmd", cmd)});
    }
    // After a reload removed the profile in force, "Default" was applied in its place: GUIs
    // that connect later must be told the same as those that hear this broadcast.
    active_profile_id = profile.id;
    broadcast(ipc::Ipc{ipc::Message{ipc::IpcActiveProfileChanged{profile.id}}});
    // reload_config compares against this fingerprint to tell whether the profile's file changed;
    // the RawAccel folder is part of it.
    active_profile_fingerprint = cfg::profile_fingerprint(profile, config.rawaccel_dir);
}

bool DaemonApp::knows_profile(std::string_view id) const {
    // A linear search through the profiles of the configuration in force.
    return id == kDefaultProfileId ||
           std::any_of(config.profiles.begin(), config.profiles.end(), [&](const cfg::Profile& p) { return p.id == id; });
}

cfg::Profile DaemonApp::get_profile(std::string_view id) const {
    // Returns a copy, so callers keep a profile that stays valid after a reload replaces config.
    if (id == kDefaultProfileId) return *cfg::default_profile();
    for (const cfg::Profile& p : config.profiles)
        if (p.id == id) return p;
    // The profile was removed by a reload: fall back the way the user expects.
    util::debug(kTarget, "profile not in the configuration --> Default", {util::field("id", id)});
    return *cfg::default_profile();
}

void DaemonApp::refresh_rawaccel_running() { rawaccel_running = any_process_named(*platform, kRawAccelProgram); }

bool DaemonApp::is_gui_running() { return any_process_named(*platform, kGuiProgram); }

// The reason is updated before swapping so the swap sees the current state.
void DaemonApp::on_tick() {
    update_disabled_reason();
    swap_to_profile();
    const Clock::time_point now = platform->now();
    // Statistics are saved when at least 60 s have passed since the last save, checked only as
    // often as ticks come.
    if (now - last_stats_save >= std::chrono::seconds(60)) save_stats();
    // A rewatch that succeeds reloads and clears reload_due, so the check below does not run a
    // second reload on the same tick.
    if (rewatch_due && now >= *rewatch_due) rewatch_config_folder();
    if (reload_due && now >= *reload_due) reload_config();
}

// ---------------------------------------------------------------- reload

void DaemonApp::on_config_changed(DebouncedResult result) {
    // An error batch means the watch has ended.
    if (auto* errors = std::get_if<std::vector<std::string>>(&result)) {
        on_config_watch_failed(*errors);
        return;
    }
    // A watch that reports changes counts as healthy, so its next failure is retried at once.
    config_watch_failures = 0;
    const std::filesystem::path folder = config_path.parent_path();
    // Counts only non-Access events that name the configuration file or the folder itself; the
    // folder alone stands for changes the watch lost track of. Other files in the folder are
    // ignored.
    const auto counts = [&](const FsEvent& event) {
        return event.kind != FsEventKind::Access &&
               std::any_of(event.paths.begin(), event.paths.end(),
                           [&](const auto& p) { return p == config_path || p == folder; });
    };
    const auto& events = std::get<std::vector<FsEvent>>(result);
    if (std::none_of(events.begin(), events.end(), counts)) return;
    // A new change starts a fresh round of retries.
    reload_retries = 0;
    reload_config();
}

void DaemonApp::reload_config() {
    // Cleared first, so a tick does not run the same reload again; a failure that is to be retried
    // sets it anew.
    reload_due.reset();
    auto loaded = platform->load_config();
    if (!loaded) {
        // Only open failures are retried, and at most four times: the delays are 1, 2, 4 and 8 s,
        // 15 s in all, and the fifth failure keeps the configuration in force.
        const bool retry = could_not_open(loaded.error()) && reload_retries < kReloadRetries;
        if (!retry) {
            util::warn(kTarget, "config reload failed, the config in force stays",
                       {util::field_raw("err", loaded.error().debug())});
            return;
        }
        // The post-increment takes the delay from the count before this attempt.
        const auto delay = backoff(reload_retries++);
        reload_due = platform->now() + delay;
        util::warn(kTarget, "config reload failed, trying again",
                   {util::field_raw("err", loaded.error().debug()), util::field("retry_in_s", delay.count())});
        return;
    }
    reload_retries = 0;
    set_config(std::move(*loaded));
    util::debug(kTarget, "config reloaded");
    // A reload that removed the active profile yields "Default", whose fingerprint differs, so
    // "Default" is applied and becomes active_profile_id.
    const cfg::Profile profile = get_profile(active_profile_id);
    if (cfg::profile_fingerprint(profile, config.rawaccel_dir) != active_profile_fingerprint) {
        util::debug(kTarget, "current profile.file hash changed --> reapply");
        // While disabled, apply_profile returns without updating the fingerprint, so a later
        // reload finds the same difference and tries again.
        apply_profile(profile);
    }
}

Status DaemonApp::watch_config_folder() {
    const std::filesystem::path folder = config_path.parent_path();
    // A missing folder is made first, since a folder must exist before it can be watched; a
    // failure is reported with the folder's path.
    if (auto made = os::create_dirs(folder); !made)
        return fail(Error::msg(made.error().text).context("failed to create " + os::path_text(folder)));
    // The watch reports on a copy of config_events_tx, so the loop keeps its own sender.
    auto watch = platform->watch_config_folder(folder, config_events_tx);
    if (!watch) return fail(watch.error());
    // Assigning drops the previous watch, if any.
    config_watch = std::move(*watch);
    return {};
}

void DaemonApp::on_config_watch_failed(const std::vector<std::string>& errors) {
    std::string text;
    // Joins the error texts with "; ".
    for (const std::string& e : errors) text += (text.empty() ? "" : "; ") + e;
    util::warn(kTarget, "config folder watch failed, watching it anew", {util::field("err", text)});
    config_watch.reset();
    // On a first failure the delay is 0, so the folder is watched again here, without waiting for
    // a tick.
    if (schedule_rewatch() == std::chrono::seconds(0)) rewatch_config_folder();
}

void DaemonApp::rewatch_config_folder() {
    // Cleared first; a failure below schedules a new due time.
    rewatch_due.reset();
    if (auto watching = watch_config_folder(); !watching) {
        const auto delay = schedule_rewatch();
        util::warn(kTarget, "failed to watch the config folder",
                   {util::field_raw("err", watching.error().debug()), util::field("retry_in_s", delay.count())});
        return;
    }
    util::debug(kTarget, "config folder watched again");
    // Whatever changed while nothing watched went unseen.
    reload_retries = 0;
    // Reloads even when nothing changed, because changes made while unwatched went unseen.
    reload_config();
}

// The first attempt comes at once; a watch that keeps failing is set up again less and less often.
std::chrono::seconds DaemonApp::schedule_rewatch() {
    // With 0 failures the delay is 0 s, with 1 failure 1 s, with 2 failures 2 s, doubling up to 64
    // s. The count grows with each schedule and is reset only when a watch reports changes.
    const auto delay = config_watch_failures == 0 ? std::chrono::seconds(0) : backoff(config_watch_failures - 1);
    ++config_watch_failures;
    rewatch_due = platform->now() + delay;
    return delay;
}

// ---------------------------------------------------------------- statistics

void DaemonApp::save_stats() {
    const Clock::time_point now = platform->now();
    last_stats_save = now;
    // Only the time since running_time_mark is added, and the mark then moves to now, so no
    // stretch is counted twice.
    stats.total_running_time_sec += std::chrono::duration<double>(now - running_time_mark).count();
    running_time_mark = now;

    // The counts are rebuilt from the configuration in force on every save.
    stats.profile_count = config.profiles.size();
    stats.trigger_count = 0;
    stats.trigger_window_title_count = 0;
    stats.trigger_binary_path_count = 0;
    stats.trigger_binary_name_count = 0;
    for (const cfg::Profile& p : config.profiles) {
        for (const cfg::ProfileTrigger& t : p.triggers) {
            stats.trigger_count += 1;
            switch (t.kind) {
                case cfg::ProfileTriggerKind::WindowTitle: stats.trigger_window_title_count += 1; break;
                case cfg::ProfileTriggerKind::BinaryPath: stats.trigger_binary_path_count += 1; break;
                case cfg::ProfileTriggerKind::BinaryName: stats.trigger_binary_name_count += 1; break;
            }
        }
    }
    // A failed save is only logged; last_stats_save has already moved, so the next try comes 60 s
    // later.
    if (auto r = stats::save(stats); !r) {
        util::error(kTarget, "failed to save meta.bin", {util::field_raw("err", r.error().debug())});
    }
}

// ---------------------------------------------------------------- GUI, pipe clients, updates

void DaemonApp::show_gui() {
    if (is_gui_running()) {
        util::debug(kTarget, "show_gui: already running --> bring to front");
        // Without an hwnd sent by a GUI client, a running GUI is left as it is.
        if (gui_hwnd) platform->set_foreground_window(*gui_hwnd);
        return;
    }
    util::debug(kTarget, "show_gui: spawn");
    const std::string res = platform->spawn_gui();
    util::debug(kTarget, std::string(kGuiProgram) + " spawn result", {util::field_raw("res", res)});
}

void DaemonApp::broadcast(const ipc::Ipc& message) {
    if (clients.empty()) return;
    // Encoded once and shared by every client.
    const Frame frame = ipc::encode_frame(message);
    // The loop never waits for a client: one that lets its queue fill up has stopped reading
    // and is let go. A client whose task has ended is skipped; its IpcDisconnect removes it.
    for (auto it = clients.begin(); it != clients.end();) {
        // Sent and any other outcome except Full keep the entry; only a full queue disconnects.
        if (it->second.queue.try_send(frame) != chan::TrySend::Full) {
            ++it;
            continue;
        }
        util::error(kTarget, "ipc client queue full, disconnecting", {util::field("client_id", it->first)});
        it->second.connection->close();
        // erase returns the next entry, which keeps the loop valid while removing.
        it = clients.erase(it);
    }
}

void DaemonApp::on_latest_version(semver::SemVer latest) {
    // Cleared first: a check that finds no newer version withdraws an earlier one, and the
    // broadcast then carries no version.
    latest_version.reset();
    if (semver::newer_than(latest, own_version())) {
        util::debug(kTarget, "update available",
                    {util::field_raw("current", semver::to_string(own_version())),
                     util::field_raw("latest", semver::to_string(latest))});
        platform->show_toast("[INFO] Update available: " + semver::to_string(latest));
        latest_version = std::move(latest);
    }
    std::optional<std::string> text;
    if (latest_version) text = semver::to_string(*latest_version);
    // Broadcast after every check, whether or not an update was found.
    broadcast(ipc::Ipc{ipc::Message{ipc::IpcUpdateAvailable{text}}});
}

bool DaemonApp::take_app_event(AppEvent event) {
    util::debug(kTarget, "app_rx", {util::field_raw("res", "Ok(" + debug_form(event) + ")")});
    return on_app_event(std::move(event));
}

// A writer.exe that hangs holds the loop for up to kWriterBound; "Exit" chosen meanwhile must
// not wait behind another one. The events of the tray, the pipe clients and the version check
// are quick to handle, so those queued are handled here, in order.
bool DaemonApp::stop_requested() {
    // Checked only while the Ctrl-C receiver is set; once stopping is true it stays true.
    if (!stopping && ctrl_c && ctrl_c.try_recv().ready()) stopping = true;
    // Bounded by the channel capacity, so events that keep arriving cannot hold the loop here
    // without end. The drain stops at the first event that ends the loop, and later events stay
    // queued.
    for (size_t n = 0; !stopping && n < kAppEventCapacity; ++n) {
        auto p = app_rx.try_recv();
        if (!p.ready()) break;
        stopping = take_app_event(std::move(*p.item));
    }
    return stopping;
}

bool DaemonApp::on_app_event(AppEvent event) {
    if (std::holds_alternative<TrayMenuShow>(event)) {
        show_gui();
    } else if (std::holds_alternative<TrayMenuExit>(event)) {
        return true;
    } else if (auto* d = std::get_if<IpcDisconnect>(&event)) {
        // Erasing an id that broadcast has already removed does nothing.
        clients.erase(d->client_id);
        // The stored GUI window is forgotten whenever any client disconnects.
        gui_hwnd.reset();
    } else if (auto* v = std::get_if<LatestVersionReceived>(&event)) {
        on_latest_version(std::move(v->version));
    } else if (auto* h = std::get_if<IpcSetHwnd>(&event)) {
        gui_hwnd = h->hwnd;
    }
    return false;
}

void DaemonApp::accept(AcceptResult result, uint64_t& next_client_id) {
    if (!result.connection) {
        util::error(kTarget, "ipc error with an incoming connection", {util::field_raw("err", result.error)});
        return;
    }
    // Returning drops result and, with it, the connection.
    if (clients.size() >= kMaxIpcClients) {
        // Dropping the connection closes it.
        util::error(kTarget, "ipc connection refused: too many clients", {util::field("clients", clients.size())});
        return;
    }
    // Ids come from the caller's counter and are never reused within a run.
    const uint64_t client_id = next_client_id++;
    util::debug(kTarget, "ipc client connected", {util::field("client_id", client_id)});
    auto [queue_tx, queue_rx] = chan::bounded<Frame>(kClientQueueCapacity);
    std::shared_ptr<IpcConnectionHandle> connection = std::move(result.connection);
    // Registered before the task starts, so the removal below and any broadcast find it.
    clients[client_id] = IpcClient{queue_tx, connection};
    if (auto spawned = platform->spawn_ipc_client(connection, client_id, queue_tx, std::move(queue_rx)); !spawned) {
        util::error(kTarget, "failed to spawn thread",
                    {util::field("client_id", client_id), util::field_raw("err", spawned.error().debug())});
        // Without a task nobody else would ever tell the loop that this client is gone.
        on_app_event(IpcDisconnect{client_id});
        return;
    }

    std::optional<std::string> version;
    if (latest_version) version = semver::to_string(*latest_version);
    // A fresh queue has room for both. A client that left at once has closed its queue: the
    // rest is dropped.
    if (queue_tx.try_send(ipc::encode_frame(ipc::Ipc{ipc::Message{ipc::IpcActiveProfileChanged{active_profile_id}}})) !=
        chan::TrySend::Sent)
        return;
    queue_tx.try_send(ipc::encode_frame(ipc::Ipc{ipc::Message{ipc::IpcUpdateAvailable{version}}}));
}

// ---------------------------------------------------------------- exit

void DaemonApp::exit() {
    // Saved first, so the running time counts up to the moment of exit.
    save_stats();
    if (tray_thread_handle) {
        // The thread is taken out of the optional and the optional is cleared before the thread is
        // handed to the platform to stop.
        std::thread tray = std::move(*tray_thread_handle);
        tray_thread_handle.reset();
        platform->stop_tray_thread(std::move(tray));
    }
    platform->end_process(0);
    std::abort();  // end_process does not return
}
