#pragma once
// The bridge between the programs and the native Windows layer: the two process-wide event
// channels the native threads report through, the functions the native code calls to put
// an event on them, and thin wrappers over the native layer's other entry points.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "channel.h"

namespace win {

// ---- raw_input_channel (unbounded): the raw-input thread's reports to the GUI
struct MouseDeltaX {
    int64_t sum;  // relative horizontal counts summed over one 16 ms period
    bool operator==(const MouseDeltaX&) const = default;
};
struct RightCtrlDown {
    bool operator==(const RightCtrlDown&) const = default;
};
using RawInputEvent = std::variant<MouseDeltaX, RightCtrlDown>;

// ---- watch_channel (bounded, 999): the watcher thread's and process watcher's reports to the daemon
struct ForegroundChanged {
    std::string title;
    std::string image_path;  // long full path of the window's program; empty when unreadable
    bool operator==(const ForegroundChanged&) const = default;
};
struct RawAccelRunning {
    bool started;  // a process named "rawaccel.exe" was created (true) or ended (false)
    bool operator==(const RawAccelRunning&) const = default;
};
using WatchEvent = std::variant<ForegroundChanged, RawAccelRunning>;

inline constexpr size_t kWatchChannelCapacity = 999;

// Create the channel (the first call of the process wins), then start the native thread
// that feeds it. start_watcher gives the watcher thread's handle, which callers may ignore.
void start_raw_input();
void* start_watcher();

// Wait until the channel exists, then give a new receiving handle of it.
chan::Receiver<RawInputEvent> raw_input_receiver();
chan::Receiver<WatchEvent> watch_receiver();

// Wrappers over the native layer.
void set_hooks_enabled(bool enabled);
struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Rect&) const = default;
};
Rect monitor_rect_at(int32_t x, int32_t y);
bool run_message_loop();
void quit_message_loop();
// False, without starting anything, when either text holds a NUL character.
bool shell_execute_as_admin(std::string_view file, std::string_view working_folder);

namespace detail {
// The channel half of the start functions, without the native thread: tests use it where
// no native thread may run. Later calls keep the first channel.
void create_raw_input_channel();
void create_watch_channel();
}  // namespace detail

}  // namespace win

// The emit functions the native layer calls. Each drops its event silently while the
// channel does not exist yet; none lets a failure pass back into the native caller.
extern "C" {
void emit_raw_mouse_x(int64_t sum);
void emit_right_ctrl_down();
void emit_foreground_changed(void* window, const char16_t* title, int64_t title_len, const char16_t* image_path,
                             int64_t image_path_len);
void emit_rawaccel_process(bool started);
}
