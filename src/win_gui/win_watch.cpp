// The watcher thread (foreground snapshots every 333 ms, host of the process watcher) and
// the small Win32 utilities beside it. Diagnostics go to standard output, prefixed "[c] ".
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cstdio>
#include <memory>

#include "win.h"
#include "win_gui/handle.h"
#include "win_gui/native.h"
#include "win_gui/watch_logic.h"

namespace {

// The watcher thread owns the snapshots and its window; message_loop_thread is the field meant to
// be read from other threads.
struct WatchState {
    std::atomic<DWORD> message_loop_thread{0};
    HWND watcher_window = nullptr;
    watch::ForegroundSnapshot previous;
    watch::ForegroundSnapshot current;
    DWORD previous_pid = 0;  // the process of the previous snapshot's window
    DWORD current_pid = 0;
};

WatchState g_watch;

void print(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// Lets unique_ptr tear the process watcher down through process_watcher_destroy when the watcher
// thread returns.
struct ProcessWatcherDeleter {
    void operator()(ProcessWatcher* watcher) const { process_watcher_destroy(watcher); }
};
using process_watcher_ptr = std::unique_ptr<ProcessWatcher, ProcessWatcherDeleter>;

// On Windows, wchar_t and char16_t are both 16-bit UTF-16 units, so the snapshot buffers can go
// straight to the W functions.
wchar_t* units(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }

// Fills the cleared snapshot as far as the foreground window lets it; a failing step leaves
// the remaining fields empty.
void fill_snapshot(watch::ForegroundSnapshot& snapshot) {
    HWND window = GetForegroundWindow();
    if (!window) return;
    snapshot.window = window;

    // GetWindowTextW truncates to the buffer and returns 0 when there is no title or it fails,
    // which leaves title_len at 0.
    const int title_len = GetWindowTextW(window, units(snapshot.title), watch::kSnapshotUnits);
    if (title_len > 0) snapshot.title_len = title_len;

    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    // take_snapshot keeps this as previous_pid once the snapshot is emitted; the path cache below
    // depends on it.
    g_watch.current_pid = pid;
    if (pid == 0) return;
    // A window belongs to one process for its whole life, so while the same window of the
    // same process stays in front its program's path is known: asking the system again three
    // times a second would only cost time on an idle desktop.
    const watch::ForegroundSnapshot& previous = g_watch.previous;
    if (window == previous.window && pid == g_watch.previous_pid && previous.image_path_len != 0) {
        std::copy(std::begin(previous.image_path), std::end(previous.image_path), std::begin(snapshot.image_path));
        std::copy(std::begin(previous.long_path), std::end(previous.long_path), std::begin(snapshot.long_path));
        snapshot.image_path_len = previous.image_path_len;
        snapshot.long_path_len = previous.long_path_len;
        return;
    }
    // QueryFullProcessImageNameW needs this access; if it is refused, both paths stay empty.
    kernel_handle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
    if (!process) return;

    // Passes the buffer's capacity in units; on success it is overwritten with the path length
    // without the NUL.
    DWORD size = watch::kSnapshotUnits;
    QueryFullProcessImageNameW(process.get(), 0, units(snapshot.image_path), &size);
    snapshot.image_path_len = size;
    if (size == 0) return;
    const DWORD long_len =
        GetLongPathNameW(units(snapshot.image_path), units(snapshot.long_path), watch::kSnapshotUnits);
    // A long path that does not fit makes the call return the needed size, which is at least the
    // capacity. The field is then cleared so that units past the text stay zero and whole-buffer
    // comparison stays valid.
    if (long_len == 0 || long_len >= watch::kSnapshotUnits) {
        std::fill(std::begin(snapshot.long_path), std::end(snapshot.long_path), u'\0');
        return;
    }
    snapshot.long_path_len = long_len;
}

// Runs on every 333 ms tick. It rebuilds the current snapshot from scratch and emits only when it
// differs from the last one emitted.
void take_snapshot() {
    watch::ForegroundSnapshot& current = g_watch.current;
    // Clearing first makes whole-buffer comparison valid and keeps a failed step from leaving
    // stale text.
    current = {};
    g_watch.current_pid = 0;
    fill_snapshot(current);
    if (current == g_watch.previous) return;
    // Waits while watch_channel is full.
    emit_foreground_changed(current.window, current.title, current.title_len, current.long_path,
                            current.long_path_len);
    // Updated only after emitting, so each change is reported once and the path cache follows what
    // was reported.
    g_watch.previous = current;
    g_watch.previous_pid = g_watch.current_pid;
}

LRESULT CALLBACK win_watch_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_TIMER:
            take_snapshot();
            break;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

// Sets up a message-only window with the 333 ms snapshot timer and starts the process watcher. It
// then pumps this window's messages until GetMessageW returns zero or an error, and the watcher is
// destroyed when the thread returns.
DWORD WINAPI win_watch_thread(void*) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = win_watch_wnd_proc;
    window_class.hInstance = instance;
    window_class.lpszClassName = "GlideWarpClass";
    RegisterClassExA(&window_class);

    HWND window = CreateWindowExA(0, "GlideWarpClass", "GlideWarpClassWindow", 0, CW_USEDEFAULT, CW_USEDEFAULT, 100,
                                  100, HWND_MESSAGE, nullptr, instance, nullptr);
    if (!window) {
        print("[c] CreateWindowExA failed\n");
        return 1;
    }
    g_watch.watcher_window = window;
    if (!SetTimer(window, 0, 333, nullptr)) {
        print("[c] SetTimer failed\n");
        return 1;
    }

    ProcessWatcherConfig config{};
    config.callback = on_process_event;
    config.user_data = nullptr;
    process_watcher_ptr process_watcher(process_watcher_create(&config));
    // Process events are optional: if creation fails, snapshots still run.
    if (process_watcher) process_watcher_subscribe(process_watcher.get());

    MSG msg;
    for (;;) {
        const BOOL got = GetMessageW(&msg, window, 0, 0);
        if (got == 0) {
            print("[c] GetMessageW zero (WM_QUIT) --> break\n");
            break;
        }
        if (got == -1) {
            print("[c] GetMessageW error --> break\n");
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

// Offers each monitor's full rectangle and always continues enumerating; MonitorSearch ignores
// every offer after the first hit.
BOOL CALLBACK find_monitor_proc(HMONITOR monitor, HDC, RECT*, LPARAM context) {
    auto& search = *reinterpret_cast<watch::MonitorSearch*>(context);
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) {
        const RECT& r = info.rcMonitor;
        search.offer({r.left, r.top, r.right, r.bottom});
    }
    return TRUE;
}

}  // namespace

extern "C" {

// Clears what a previous run may have left, then starts the watcher thread and returns its handle
// to the caller.
HANDLE win_watch_start() {
    g_watch.message_loop_thread = 0;
    g_watch.watcher_window = nullptr;
    g_watch.previous = {};
    g_watch.current = {};
    return CreateThread(nullptr, 0, win_watch_thread, nullptr, 0, nullptr);
}

// Reacts only to the watched executable name, reporting creation as true and deletion as false;
// other kinds are ignored.
void on_process_event(const ProcessEvent* event, void*) {
    if (!event || !watch::is_rawaccel_name(reinterpret_cast<const char16_t*>(event->name))) return;
    if (event->kind == ProcessCreated)
        emit_rawaccel_process(true);
    else if (event->kind == ProcessDeleted)
        emit_rawaccel_process(false);
}

// Records the calling thread so win_quit_message_loop can post WM_QUIT to it. Returns 1 on WM_QUIT
// and 0 when GetMessageW fails.
int win_run_message_loop() {
    g_watch.message_loop_thread = GetCurrentThreadId();
    MSG msg;
    for (;;) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) return 1;
        if (got == -1) return 0;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Does nothing until a loop has recorded its thread.
void win_quit_message_loop() {
    if (const DWORD thread = g_watch.message_loop_thread) PostThreadMessageW(thread, WM_QUIT, 0, 0);
}

// Launches the file elevated through the runas verb and waits up to 60 seconds for it to exit. It
// returns true only if the process exits in that time. SEE_MASK_NOCLOSEPROCESS provides hProcess,
// and SEE_MASK_NOASYNC makes the launch finish before the call returns.
bool win_shell_execute_as_admin(const wchar_t* file, const wchar_t* folder) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    info.hwnd = nullptr;
    info.lpVerb = L"runas";
    info.lpFile = file;
    info.lpParameters = nullptr;
    info.lpDirectory = folder;
    info.nShow = SW_SHOWNORMAL;

    std::printf("[c] win_shell_execute_as_admin: cmd %ls \n", file);
    std::printf("[c] win_shell_execute_as_admin: working_directory %ls \n", folder);
    std::fflush(stdout);

    if (!ShellExecuteExW(&info) || !info.hProcess) return false;
    kernel_handle process(info.hProcess);
    const DWORD rc = WaitForSingleObject(process.get(), 60'000);
    // Closed before logging; only the wait result decides the return value.
    process.reset();
    std::printf("[c] win_shell_execute_as_admin: rc %#lx", rc);
    std::fflush(stdout);
    return rc == WAIT_OBJECT_0;
}

// Returns the first monitor in enumeration order that holds the point. A point that no monitor
// holds, such as one left of every screen, gives an all-zero RECT.
RECT win_monitor_rect_at(int32_t x, int32_t y) {
    watch::MonitorSearch search;
    search.x = x;
    search.y = y;
    EnumDisplayMonitors(nullptr, nullptr, find_monitor_proc, reinterpret_cast<LPARAM>(&search));
    return RECT{search.rect.left, search.rect.top, search.rect.right, search.rect.bottom};
}

}  // extern "C"
