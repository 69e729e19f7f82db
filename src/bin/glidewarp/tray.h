#pragma once
// The daemon's face in the notification area: the icon with its "Show" / "Exit" menu, and
// the balloon notifications that Windows 10 and 11 present as toasts.
#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <string>

#include "channel.h"

// One chosen menu item, by its id ("menu_show", "menu_exit").
struct MenuEvent {
    std::string id;
};
std::string debug_form(const MenuEvent& event);

// The tray facility's own queue of chosen items; menu_event_loop is its only reader.
chan::Receiver<MenuEvent> menu_event_receiver();

// The shell's notification area, as the tray thread reaches it (Shell_NotifyIconW).
using NotifyIcon = std::function<bool(DWORD message, NOTIFYICONDATAW& data)>;
NotifyIcon shell_notify_icon();

// Owns the icon and pumps its messages until WM_QUIT (win::quit_message_loop) arrives.
void tray_thread(NotifyIcon notify);

// True once the tray thread has removed its icon and is about to end (or never started one).
bool tray_thread_ended();

// Turns chosen menu items into TrayMenuShow / TrayMenuExit; never returns.
[[noreturn]] void menu_event_loop();

// Shows a toast titled "GlideWarp", on the tray thread; one raised before the tray icon exists
// waits for it (the first 16 do; later ones are dropped). The outcome is ignored.
void show_toast(const std::string& body);
