/*
 * Builds the application record and lets its pipe client end on exit. create fails before starting
 * anything when the configuration cannot be loaded. Otherwise, the saved and edited copies of the
 * configuration and the sensitivities start out equal. The two bounded queues are made, and the
 * raw-input forwarder is spawned with its own copy of the links.
 */
#include "gui_app.h"

#include <thread>

#include "profile_ops.h"
#include "raw_input_forward.h"
#include "settings_file.h"
#include "util.h"

UiLinks UiLinks::create(GuiPlatform& platform) {
    UiLinks links;
    links.platform = &platform;
    std::tie(links.events_tx, links.events_rx) = chan::bounded<UiEvent>(kUiChannelCapacity);
    std::tie(links.ipc_send_tx, links.ipc_send_rx) = chan::bounded<IpcSendItem>(kUiChannelCapacity);
    return links;
}

namespace {

// A file shared by several profiles is read once; an unreadable one counts as 1.0.
SensitivityMap read_stored_sensitivities(const cfg::Config& config) {
    SensitivityMap map;
    for (const auto& profile : config.profiles) {
        std::string path = cfg::profile_file_path(config, profile);
        if (map.contains(path)) continue;
        const double value = read_sensitivity(path).value_or(1.0);
        map.emplace(std::move(path), value);
    }
    return map;
}

}  // namespace

Result<GuiApp> GuiApp::create(GuiPlatform& platform) {
    auto config = cfg::load_or_create();
    if (!config) return fail(std::move(config.error()));
    SensitivityMap sensitivities = read_stored_sensitivities(*config);
    platform.start_raw_input();

    GuiApp app;
    app.platform = &platform;
    app.saved_config = *config;
    app.config = std::move(*config);
    app.saved_sensitivities = sensitivities;
    app.sensitivities = std::move(sensitivities);
    // Both times start at now: the first pipe attempt comes with the first frame after this
    // moment, and "Start" is not held back.
    app.next_ipc_attempt = app.start_cooldown = platform.now();
    app.links = UiLinks::create(platform);

    platform.spawn_task([links = app.links, raw = platform.raw_input_receiver()]() mutable {
        forward_raw_input(links, std::move(raw));
    });

    select_profile(app, kDefaultProfileId);

    if (platform.rawaccel_driver_installed()) {
        app.driver_state = DriverState::of(DriverState::Kind::Installed);
        util::debug(kTarget, "RawAccel driver is installed");
    } else {
        app.driver_state = DriverState::of(DriverState::Kind::NotInstalled);
        util::debug(kTarget, "RawAccel driver is NOT installed");
    }
    return app;
}

void GuiApp::on_exit() {
    (void)links.ipc_send_tx.try_send(EndMarker{});
    // Ten polls of 50 ms bound the wait to about half a second. If no pipe client was ever
    // started, the default handle reports finished and nothing is waited for.
    for (int i = 0; i < 10 && !ipc_task_handle.finished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}
