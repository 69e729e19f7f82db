// The Windows half of the bridge: the start functions, which create a channel and then the
// native thread that feeds it, and the wrappers over the native layer's other entry points.
#include <string>

#include "utf.h"
#include "win.h"
#include "win_gui/native.h"

namespace win {

void start_raw_input() {
    detail::create_raw_input_channel();
    win_gui_init();
}

void* start_watcher() {
    detail::create_watch_channel();
    return win_watch_start();
}

void set_hooks_enabled(bool enabled) { win_gui_set_hooks_enabled(enabled); }

Rect monitor_rect_at(int32_t x, int32_t y) {
    const RECT r = win_monitor_rect_at(x, y);
    return Rect{r.left, r.top, r.right, r.bottom};
}

bool run_message_loop() { return win_run_message_loop() != 0; }

void quit_message_loop() { win_quit_message_loop(); }

bool shell_execute_as_admin(std::string_view file, std::string_view working_folder) {
    if (file.find('\0') != std::string_view::npos || working_folder.find('\0') != std::string_view::npos) return false;
    const std::wstring wide_file = utf::widen(file);
    const std::wstring wide_folder = utf::widen(working_folder);
    return win_shell_execute_as_admin(wide_file.c_str(), wide_folder.c_str());
}

}  // namespace win
