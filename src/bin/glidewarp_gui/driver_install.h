#pragma once
// The RawAccel driver's state as the settings panel shows it, and the task that runs
// RawAccel's installer elevated.
#include <cstdint>
#include <optional>
#include <string>

#include "error.h"

struct DriverState {
    enum class Kind : uint8_t { NotInstalled, Installing, Success, Error, Installed } kind = Kind::NotInstalled;
    std::optional<::Error> error;  // with Kind::Error: why the installation failed

    static DriverState of(Kind kind) { return DriverState{kind, std::nullopt}; }
    static DriverState failed(::Error error) { return DriverState{Kind::Error, std::move(error)}; }
};

struct GuiApp;
struct UiLinks;

// Runs RawAccel's installer from the edited configuration's RawAccel folder, elevated, in a
// task of its own; the task reports its progress as DriverStateChanged.
void start_install_driver(GuiApp& app);

// The task: Installing, then Success and a second later Installed when the installer ended
// and the driver file is there, or Error with the reason.
void install_driver_task(const UiLinks& links, const std::string& rawaccel_dir);
