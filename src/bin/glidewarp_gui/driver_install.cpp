/*
 * Runs RawAccel's installer elevated on a background task and reports each step to the UI as a
 * DriverStateChanged event, each followed by a repaint request. The task reports Installing first.
 * It then reports an Error with the reason, or Success followed a second later by Installed.
 * Success needs both a finished installer and the platform seeing the driver installed.
 */
#include "driver_install.h"

#include <chrono>

#include "gui_app.h"
#include "os.h"
#include "winpath.h"

namespace {

// The installer gets 60 seconds; one still running after that counts as a failure.
constexpr auto kInstallerLimit = std::chrono::milliseconds(60'000);

void report_driver_state(const UiLinks& links, DriverState state) {
    // A repaint follows each event so the panel shows the new state without waiting for input.
    links.events_tx.send(DriverStateChanged{std::move(state)});
    links.platform->request_repaint();
}

// RawAccel's installer by its full path: a bare name would let Windows pick up another
// program of that name, and run it with administrator rights.
DriverState run_installer(GuiPlatform& platform, const std::string& rawaccel_dir) {
    const std::string installer = winpath::join(rawaccel_dir, "installer.exe");
    auto exists = os::exists(os::to_path(installer));
    // A failed existence check is treated the same as a missing file.
    if (!exists || !*exists) return DriverState::failed(Error::msg(installer + " does not exist"));
    const ElevatedRun run = platform.run_elevated(installer, rawaccel_dir, kInstallerLimit);
    switch (run.outcome) {
        // The platform's error is kept as the cause beneath the "unknown error" text.
        case ElevatedRun::Outcome::NotStarted: return DriverState::failed(Error{{"unknown error", run.error}});
        case ElevatedRun::Outcome::StillRunning: return DriverState::failed(Error::msg("unknown error"));
        case ElevatedRun::Outcome::Ended: break;
    }
    // An installer can end without having installed anything: only the driver file says so.
    if (!platform.rawaccel_driver_installed())
        return DriverState::failed(Error::msg("the installer ended with exit code " + std::to_string(run.exit_code) +
                                              ", but the RawAccel driver is still not installed"));
    return DriverState::of(DriverState::Kind::Success);
}

}  // namespace

void install_driver_task(const UiLinks& links, const std::string& rawaccel_dir) {
    report_driver_state(links, DriverState::of(DriverState::Kind::Installing));
    DriverState outcome = run_installer(*links.platform, rawaccel_dir);
    const bool succeeded = outcome.kind == DriverState::Kind::Success;
    report_driver_state(links, std::move(outcome));
    if (!succeeded) return;
    // Success stays on screen for one second before the state settles on Installed.
    links.platform->sleep_for(std::chrono::seconds(1));
    report_driver_state(links, DriverState::of(DriverState::Kind::Installed));
}

void start_install_driver(GuiApp& app) {
    // The task holds its own copies of the links and the RawAccel folder, so it never touches
    // GuiApp while it runs.
    app.platform->spawn_task([links = app.links, dir = app.config.rawaccel_dir] { install_driver_task(links, dir); });
}
