#pragma once
// Gives a test process the daemon's event channel (the process-wide app_tx copy) and reads
// what was sent through it.
#include <string>
#include <vector>

#include "app_event.h"

inline chan::Receiver<AppEvent>& app_events() {
    static auto* rx = [] {
        auto [tx, rx] = chan::bounded<AppEvent>(kAppEventCapacity);
        app_tx_slot().offer(std::move(tx));
        return new chan::Receiver<AppEvent>(std::move(rx));
    }();
    return *rx;
}

// The events sent so far, in their debugging forms.
inline std::vector<std::string> drain_events() {
    std::vector<std::string> out;
    for (auto p = app_events().try_recv(); p.ready(); p = app_events().try_recv()) out.push_back(debug_form(*p.item));
    return out;
}
