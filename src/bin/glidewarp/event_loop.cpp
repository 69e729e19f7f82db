// DaemonApp::run: start everything that feeds the loop, then serve six sources at once on
// the main thread.
#include <algorithm>
#include <random>

#include "daemon_app.h"
#include "interval.h"
#include "util.h"

namespace {

constexpr int kSources = 6;

Error closed(const char* what) { return Error::msg(std::string(what) + ": receiving on a closed channel"); }

// The watcher's reports queued so far, taken as one: the profile of a window that is no longer
// in front must not be applied, so only the newest foreground change is evaluated, after the
// one process snapshot that any RawAccelRunning among them asks for.
void serve_watch_events(DaemonApp& app, win::WatchEvent first, chan::Receiver<win::WatchEvent>& rx) {
    std::optional<win::ForegroundChanged> newest;
    bool rawaccel_changed = false;
    std::optional<win::WatchEvent> event = std::move(first);
    for (size_t taken = 1; event; ++taken) {
        if (auto* f = std::get_if<win::ForegroundChanged>(&*event))
            newest = std::move(*f);
        else
            rawaccel_changed = true;
        if (taken == win::kWatchChannelCapacity) break;  // a source that never runs dry must not hold the loop
        event = rx.try_recv().item;
    }
    if (rawaccel_changed) app.refresh_rawaccel_running();
    if (newest) app.evaluate_triggers(std::move(newest->title), std::move(newest->image_path));
}

}  // namespace

Status DaemonApp::run() {
    refresh_rawaccel_running();
    platform->start_watcher();
    tray_thread_handle = platform->spawn_tray_thread();

    auto [config_tx, config_rx] = chan::unbounded<DebouncedResult>();
    config_events_tx = std::move(config_tx);
    if (auto watching = watch_config_folder(); !watching) return fail(watching.error());

    chan::Receiver<win::WatchEvent> watch_rx = platform->watch_receiver();
    platform->start_menu_loop();
    Interval tick(platform->now(), std::chrono::seconds(1));

    auto [accept_tx, accept_rx] = chan::bounded<AcceptResult>(1);
    auto listener = platform->start_ipc_server(std::move(accept_tx));
    if (!listener) return fail(listener.error());

    platform->spawn_version_check();
    ctrl_c = platform->ctrl_c_receiver();

    // Every source wakes the same signal; the tick wakes it by its deadline.
    auto signal = std::make_shared<chan::Signal>();
    app_rx.add_waker(signal);
    config_rx.add_waker(signal);
    watch_rx.add_waker(signal);
    accept_rx.add_waker(signal);
    ctrl_c.add_waker(signal);

    uint64_t next_client_id = 0;
    initialized = true;

    std::mt19937 rng(std::random_device{}());
    std::uniform_int_distribution<int> pick(0, kSources - 1);

    Status result;
    for (bool done = false; !done;) {
        bool served = false;
        const int start = pick(rng);
        for (int k = 0; k < kSources && !served; ++k) {
            switch ((start + k) % kSources) {
                case 0: {
                    auto p = app_rx.try_recv();
                    if (p.closed()) {
                        util::debug(kTarget, "app_rx", {util::field_raw("res", "Err(RecvError(()))")});
                        result = fail(closed("app_rx"));
                        done = served = true;
                    } else if (p.ready()) {
                        done = take_app_event(std::move(*p.item));
                        served = true;
                    }
                    break;
                }
                case 1: {
                    auto p = config_rx.try_recv();
                    if (p.closed()) {
                        result = fail(closed("config_events"));
                        done = served = true;
                    } else if (p.ready()) {
                        on_config_changed(std::move(*p.item));
                        served = true;
                    }
                    break;
                }
                case 2: {
                    auto p = watch_rx.try_recv();
                    if (p.closed()) {
                        result = fail(closed("watch_channel"));
                        done = served = true;
                    } else if (p.ready()) {
                        serve_watch_events(*this, std::move(*p.item), watch_rx);
                        served = true;
                    }
                    break;
                }
                case 3: {
                    auto p = accept_rx.try_recv();
                    if (p.ready()) {
                        accept(std::move(*p.item), next_client_id);
                        served = true;
                    }
                    break;
                }
                case 4:
                    if (tick.take(platform->now())) {
                        on_tick();
                        served = true;
                    }
                    break;
                case 5: {
                    auto p = ctrl_c.try_recv();
                    if (p.ready()) done = served = true;
                    break;
                }
            }
        }
        // A handler may have taken "Exit" or Ctrl-C before starting writer.exe.
        if (stopping) done = true;
        if (!served) {
            const auto wait = tick.next_due() - platform->now();
            signal->wait_until(std::chrono::steady_clock::now() + std::max(wait, Interval::Clock::duration::zero()));
        }
    }

    // Released in this order: the listener, the file watcher, the tick, the watch receiver.
    listener->reset();
    config_watch.reset();
    config_events_tx = {};
    return result;
}
