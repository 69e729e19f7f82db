#pragma once
// The daemon's own event channel: what the tray menu, the pipe clients and the version
// check tell the event loop.
#include <cstdint>
#include <string>
#include <variant>

#include "channel.h"
#include "semver.h"

struct TrayMenuShow {};
struct TrayMenuExit {};
struct IpcDisconnect {
    uint64_t client_id;
};
struct LatestVersionReceived {
    semver::SemVer version;
};
struct IpcSetHwnd {
    uint64_t hwnd;
};

using AppEvent = std::variant<TrayMenuShow, TrayMenuExit, IpcDisconnect, LatestVersionReceived, IpcSetHwnd>;

inline constexpr size_t kAppEventCapacity = 999;

// TrayMenuShow, IpcDisconnect(3), LatestVersionReceived(3.5.0), ...
std::string debug_form(const AppEvent& event);

// The process-wide copy of the event channel's sending end: filled by the first DaemonApp
// of the process and kept until the process ends, so the channel never closes.
chan::OnceSlot<chan::Sender<AppEvent>>& app_tx_slot();

// Sends through the process-wide copy, waiting until it exists and while the channel is full.
// A failed send is ignored.
void send_app_event(AppEvent event);
