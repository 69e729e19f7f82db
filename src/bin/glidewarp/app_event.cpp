/*
 * Gives the daemon's event variant a log form and holds the process-wide sending end.
 * DaemonApp::create offers its sender to the slot, and any thread may then call send_app_event,
 * which blocks until that offer has happened. The slot is a function-local static, built on first
 * use.
 */
#include "app_event.h"

// std::visit needs an overload for every alternative, so adding an event to AppEvent without a
// case here fails to compile.
std::string debug_form(const AppEvent& event) {
    struct Form {
        std::string operator()(const TrayMenuShow&) const { return "TrayMenuShow"; }
        std::string operator()(const TrayMenuExit&) const { return "TrayMenuExit"; }
        std::string operator()(const IpcDisconnect& e) const {
            return "IpcDisconnect(" + std::to_string(e.client_id) + ")";
        }
        std::string operator()(const LatestVersionReceived& e) const {
            return "LatestVersionReceived(" + semver::to_string(e.version) + ")";
        }
        std::string operator()(const IpcSetHwnd& e) const { return "IpcSetHwnd(" + std::to_string(e.hwnd) + ")"; }
    };
    return std::visit(Form{}, event);
}

chan::OnceSlot<chan::Sender<AppEvent>>& app_tx_slot() {
    static chan::OnceSlot<chan::Sender<AppEvent>> slot;
    return slot;
}

void send_app_event(AppEvent event) {
    chan::Sender<AppEvent> tx = app_tx_slot().wait();
    tx.send(std::move(event));
}
