#pragma once
// The native layer's plain entry points: the watcher thread and the Win32 utilities
// (win_watch.cpp), the raw-input thread (win_gui.cpp) and the process watcher
// (process_watcher.cpp). The core library calls them through the wrappers in win.h.
#include <windows.h>

#include <cstdint>

extern "C" {

// ---- win_watch

// Clears the watcher's state (the recorded message-loop thread included) and starts the
// watcher thread; the caller owns the returned thread handle.
HANDLE win_watch_start();
// Runs a message loop on the calling thread: 1 when it ended with WM_QUIT, 0 when fetching
// a message failed. Records the thread for win_quit_message_loop.
int win_run_message_loop();
// Posts WM_QUIT to the thread that last entered win_run_message_loop; nothing when none did.
void win_quit_message_loop();
// Starts `file` elevated in `folder` and waits for it up to 60 s: true only when it ended.
bool win_shell_execute_as_admin(const wchar_t* file, const wchar_t* folder);
// The full rectangle of the monitor that holds the point; all zero when none does.
RECT win_monitor_rect_at(int32_t x, int32_t y);

// ---- win_gui

void win_gui_init();
void win_gui_set_hooks_enabled(bool enabled);

// ---- process_watcher

enum ProcessEventKind : uint32_t { ProcessCreated = 0, ProcessDeleted = 1 };

// Valid only during the callback.
struct ProcessEvent {
    ProcessEventKind kind;
    uint32_t process_id;
    const wchar_t* name;  // may be null
    const wchar_t* path;  // long full path, "(unknown)" when it does not fit; may be null
};

using ProcessEventCallback = void (*)(const ProcessEvent* event, void* user_data);

struct ProcessWatcherConfig {
    uint8_t scan_running;  // report the processes already running once, during creation
    ProcessEventCallback callback;
    void* user_data;
};

struct ProcessWatcher;

// Null on failure, after its line is printed and everything made so far is released.
ProcessWatcher* process_watcher_create(const ProcessWatcherConfig* config);
void process_watcher_subscribe(ProcessWatcher* watcher);
void process_watcher_destroy(ProcessWatcher* watcher);
void process_watcher_scan_running(ProcessWatcher* watcher);

// The watcher thread's process filter: RawAccel's settings program starting or ending.
void on_process_event(const ProcessEvent* event, void* user_data);

}  // extern "C"
