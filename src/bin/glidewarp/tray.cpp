/*
 * Runs the notification-area icon on its own thread and carries its results to other threads
 * through process-wide channels. tray_thread builds the menu, the icon image and a hidden window,
 * keeps them in a TrayState reached through the window's user data, adds the icon (retrying while
 * the shell refuses it) and pumps messages until the quit message. A click opens the menu, and
 * each chosen item becomes a MenuEvent that menu_event_loop turns into an app event. show_toast
 * queues a text and wakes the window; only the tray thread shows queued texts, and only once the
 * icon is in. g_tray_ended tells stop_tray_thread the thread has finished, early failures
 * included.
 */
#include "tray.h"

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "app_event.h"
#include "daemon_app.h"
#include "debug_form.h"
#include "icon.h"
#include "utf.h"
#include "util.h"
#include "win.h"
#include "win_gui/handle.h"
#include "win_gui/icon_win.h"

namespace {

// Private messages above WM_APP: the icon's callback, and the wake-up show_toast posts.
constexpr UINT kTrayCallback = WM_APP + 1;
constexpr UINT kShowToasts = WM_APP + 2;
// Timer id on the tray window for adding the icon again, every 2000 ms.
constexpr UINT_PTR kRetryTimer = 1;
constexpr UINT kRetryMs = 2000;
constexpr UINT kTrayIconId = 1;
// Command ids of the menu items, mapped to event ids by choose; 0, which TrackPopupMenu returns
// when nothing is chosen, matches neither.
constexpr UINT_PTR kMenuShow = 1;
constexpr UINT_PTR kMenuExit = 2;
constexpr const wchar_t* kWindowClass = L"GlideWarpTrayClass";
constexpr const wchar_t* kTooltip = L"GlideWarp 3.4.0";

// Unbounded, so choose never blocks the tray thread.
chan::Channel<MenuEvent>& menu_channel() {
    static auto c = chan::unbounded_channel<MenuEvent>();
    return c;
}

// Toasts wait here for the tray thread, which alone shows them: one raised before the icon
// exists (the tray thread not started yet, or no taskbar yet at log-on) is shown once it does.
// Without a taskbar for the whole run they would pile up, so only the first few wait.
constexpr size_t kWaitingToasts = 16;

// Bounded to kWaitingToasts; with show_toast's try_send a toast is dropped rather than blocking
// once 16 wait.
chan::Channel<std::string>& toast_channel() {
    static auto c = [] {
        auto [tx, rx] = chan::bounded<std::string>(kWaitingToasts);
        return chan::Channel<std::string>{std::move(tx), std::move(rx)};
    }();
    return c;
}

// The tray window, woken by toasts from other threads; null while there is none.
std::atomic<HWND> g_tray_window{nullptr};
// Set as the tray thread's last act, on every return path.
std::atomic<bool> g_tray_ended{false};
// Id of the registered TaskbarCreated message; 0 until tray_thread registers it.
UINT g_taskbar_created = 0;

// Lives on the tray thread's stack for the whole message loop; the window's user data points at
// it. menu and icon are not owned here.
struct TrayState {
    HMENU menu = nullptr;
    HICON icon = nullptr;
    NotifyIcon notify;
    bool icon_added = false;
    bool retrying = false;
};

// The icon is named by window plus kTrayIconId; every Shell_NotifyIconW call starts from this.
NOTIFYICONDATAW icon_data(HWND window) {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = window;
    nid.uID = kTrayIconId;
    return nid;
}

bool add_icon(HWND window, const TrayState& state) {
    NOTIFYICONDATAW nid = icon_data(window);
    nid.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
    nid.uCallbackMessage = kTrayCallback;
    nid.hIcon = state.icon;
    // Copies at most size - 1 characters; the zero-initialized struct keeps the last one a
    // terminator.
    wcsncpy(nid.szTip, kTooltip, ARRAYSIZE(nid.szTip) - 1);
    return state.notify(NIM_ADD, nid);
}

void show_waiting_toasts(HWND window, const TrayState& state) {
    if (!state.icon_added) return;
    auto& waiting = toast_channel().rx;
    // Drains the queue; a failed NIM_MODIFY is not retried and that toast is gone.
    for (auto p = waiting.try_recv(); p.ready(); p = waiting.try_recv()) {
        NOTIFYICONDATAW nid = icon_data(window);
        nid.uFlags = NIF_INFO;
        nid.dwInfoFlags = NIIF_INFO;
        wcsncpy(nid.szInfoTitle, L"GlideWarp", ARRAYSIZE(nid.szInfoTitle) - 1);
        // Widened from UTF-8 and cut to fit szInfo.
        const std::wstring text = utf::widen(*p.item);
        wcsncpy(nid.szInfo, text.c_str(), ARRAYSIZE(nid.szInfo) - 1);
        state.notify(NIM_MODIFY, nid);
    }
}

// The taskbar may not be there yet (at log-on) or may be restarting: the shell then refuses the
// icon, and the tray thread tries again every two seconds and whenever the taskbar announces
// itself, until it has the icon.
void add_icon_or_retry(HWND window, TrayState& state) {
    state.icon_added = add_icon(window, state);
    if (!state.icon_added) {
        // Logs only the first failure of a run of retries.
        if (!state.retrying) util::debug(kTarget, "tray icon not added --> retry until the taskbar is there");
        state.retrying = true;
        // Setting the same timer id again replaces it, so repeated failures keep a single timer.
        SetTimer(window, kRetryTimer, kRetryMs, nullptr);
        return;
    }
    if (state.retrying) util::debug(kTarget, "tray icon added");
    state.retrying = false;
    // Success ends the retries and shows toasts that waited for the icon.
    KillTimer(window, kRetryTimer);
    show_waiting_toasts(window, state);
}

void choose(UINT_PTR item) {
    if (item == kMenuShow) menu_channel().tx.send(MenuEvent{"menu_show"});
    if (item == kMenuExit) menu_channel().tx.send(MenuEvent{"menu_exit"});
}

void open_menu(HWND window, HMENU menu) {
    POINT at{};
    GetCursorPos(&at);
    // The menu closes when the user clicks elsewhere only if our window is in front.
    SetForegroundWindow(window);
    // TPM_RETURNCMD returns the chosen id instead of posting WM_COMMAND, and 0 when the menu is
    // dismissed.
    const UINT item = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, window, nullptr);
    // An empty posted message lets the next opening of the menu close as it should when the user
    // clicks away.
    PostMessageW(window, WM_NULL, 0, 0);
    choose(item);
}

LRESULT CALLBACK tray_wnd_proc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
    // Null before tray_thread sets it and after tray_thread clears it; every branch that uses
    // state checks it.
    auto* state = reinterpret_cast<TrayState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (msg == kTrayCallback && state) {
        const UINT event = LOWORD(lp);
        if (event == WM_LBUTTONUP || event == WM_RBUTTONUP) open_menu(window, state->menu);
        return 0;
    }
    if (msg == WM_COMMAND) {
        choose(LOWORD(wp));
        return 0;
    }
    // Without the != 0 test, WM_NULL (0) would match before registration.
    if (msg == g_taskbar_created && g_taskbar_created != 0 && state) {
        add_icon_or_retry(window, *state);  // a new taskbar has none of the old one's icons
        return 0;
    }
    // A tick after the icon went in does nothing.
    if (msg == WM_TIMER && wp == kRetryTimer && state) {
        if (!state->icon_added) add_icon_or_retry(window, *state);
        return 0;
    }
    if (msg == kShowToasts && state) {
        show_waiting_toasts(window, *state);
        return 0;
    }
    return DefWindowProcW(window, msg, wp, lp);
}


void report(const char* what) {
    std::fprintf(stderr, "Error: %s\n", what);
    std::fflush(stderr);
}

}  // namespace

std::string debug_form(const MenuEvent& event) {
    return "MenuEvent { id: MenuId(" + debug_quote(event.id) + ") }";
}

chan::Receiver<MenuEvent> menu_event_receiver() { return menu_channel().rx; }

bool tray_thread_ended() { return g_tray_ended.load(); }

// The real shell call; tray_thread takes it as a parameter so another can be passed in.
NotifyIcon shell_notify_icon() {
    return [](DWORD message, NOTIFYICONDATAW& data) { return Shell_NotifyIconW(message, &data) != FALSE; };
}

void tray_thread(NotifyIcon notify) {
    // The destructor runs however tray_thread returns, so stop_tray_thread's wait ends even after
    // an early failure.
    struct EndMark {
        ~EndMark() { g_tray_ended = true; }
    } end_mark;
    util::debug(kTarget, "tray_thread: start");

    // The handles own the menu, icon and window and free them when tray_thread returns, after the
    // icon is removed below.
    menu_handle menu(CreatePopupMenu());
    if (!menu || !AppendMenuW(menu.get(), MF_STRING, kMenuShow, L"Show") ||
        !AppendMenuW(menu.get(), MF_STRING, kMenuExit, L"Exit")) {
        report("failed to build the tray menu");
        return;
    }
    icon_handle icon = win::icon_from_image(icon::load_icon());
    if (!icon) {
        report("failed to make the tray icon image");
        return;
    }

    // Registered before the window exists so tray_wnd_proc can match the broadcast from the start.
    g_taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = tray_wnd_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);
    window_handle window(CreateWindowExW(0, kWindowClass, L"GlideWarp", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                         wc.hInstance, nullptr));
    if (!window) {
        report("failed to create the tray window");
        return;
    }
    // Plain copies of the handles; notify is moved in.
    TrayState state{menu.get(), icon.get(), std::move(notify)};
    SetWindowLongPtrW(window.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
    // Published only after the user data is set, so a toast's wake-up finds state ready.
    g_tray_window = window.get();
    // Toasts queued before this point are shown here if the icon goes in.
    add_icon_or_retry(window.get(), state);

    // Returns on WM_QUIT from win::quit_message_loop.
    win::run_message_loop();

    util::debug(kTarget, "tray_thread: exit");
    // Cleared first so show_toast stops posting to a window about to go; later toasts just stay
    // queued.
    g_tray_window = nullptr;
    KillTimer(window.get(), kRetryTimer);
    if (state.icon_added) {
        NOTIFYICONDATAW nid = icon_data(window.get());
        state.notify(NIM_DELETE, nid);
    }
    // Detaches state before it goes out of scope, so messages reaching the window until it is
    // destroyed take the default path.
    SetWindowLongPtrW(window.get(), GWLP_USERDATA, 0);
}

void menu_event_loop() {
    chan::Receiver<MenuEvent> rx = menu_event_receiver();
    for (;;) {
        std::optional<MenuEvent> event = rx.recv();
        // An empty receive is skipped and the loop waits again.
        if (!event) continue;
        util::debug(kTarget, "MenuEvent", {util::field_raw("event", debug_form(*event))});
        if (event->id == "menu_show") send_app_event(TrayMenuShow{});
        else if (event->id == "menu_exit") send_app_event(TrayMenuExit{});
    }
}

void show_toast(const std::string& body) {
    // try_send never blocks; with 16 already waiting this toast is dropped. Before the window
    // exists the toast just waits for add_icon_or_retry.
    toast_channel().tx.try_send(body);
    if (HWND window = g_tray_window.load()) PostMessageW(window, kShowToasts, 0, 0);
}
