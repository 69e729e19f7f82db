/*
 * Implements the process filter's name test and the monitor hit test for the watcher thread.
 */
#include "win_gui/watch_logic.h"

namespace watch {

bool is_rawaccel_name(const char16_t* name) {
    if (!name) return false;
    static constexpr char16_t kName[] = u"rawaccel.exe";
    // Comparing the NUL as well rejects longer names that only start with the fixed name.
    for (const char16_t unit : kName)  // the terminating NUL included
        if (*name++ != unit) return false;
    return true;
}

void MonitorSearch::offer(const MonitorRect& monitor) {
    if (found) return;
    if (monitor.left <= x && x < monitor.right && monitor.top <= y && y < monitor.bottom) {
        found = true;
        rect = monitor;
    }
}

}  // namespace watch
