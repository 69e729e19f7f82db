/*
 * Sends three kinds of fault to the same message box: the core library's fatal hook,
 * std::terminate, and the unhandled-exception filter for hardware faults. The last two flush the
 * logs and let the process end. run_guarded instead catches exceptions around one body, so its
 * caller can go on.
 */
#include "crash_box_win.h"

#include <windows.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "crash_box.h"
#include "error.h"
#include "utf.h"
#include "util.h"

namespace {

constexpr int kFaultStatus = 101;

void show_fatal(const std::string& message, const std::source_location& where) {
    show_crash_box(crash_box_text(message, where));
}

[[noreturn]] void on_terminate() {
    // source_location::current() names this handler, not the throw site, which is no longer known
    // here.
    show_crash_box(crash_box_text(fault_message(std::current_exception()), std::source_location::current()));
    util::flush_logs();
    // _Exit skips atexit handlers and static destructors, so the logs are flushed by hand first;
    // 101 is the exit status for a fault.
    std::_Exit(kFaultStatus);
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
    // The longest text is about 50 characters: the fixed words, 8 hex digits of code and 16 of
    // address; snprintf truncates rather than overrun the buffer.
    char message[96];
    std::snprintf(message, sizeof message, "exception 0x%08lX at address 0x%016" PRIXPTR,
                  static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode),
                  reinterpret_cast<uintptr_t>(info->ExceptionRecord->ExceptionAddress));
    show_crash_box(crash_box_text(message, "unknown", 0, 0));
    util::flush_logs();
    // EXCEPTION_EXECUTE_HANDLER ends the process here instead of passing the fault on.
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void show_crash_box(const std::string& text) {
    const std::wstring body = utf::widen(text);
    const std::wstring caption = utf::widen(kCrashBoxCaption);
    MessageBoxW(nullptr, body.c_str(), caption.c_str(), MB_OK);
}

void install_crash_handlers() {
    set_fatal_hook(show_fatal);
    std::set_terminate(on_terminate);
    SetUnhandledExceptionFilter(on_unhandled_exception);
}

bool run_guarded(const std::function<void()>& body, std::source_location where) {
    try {
        body();
        return true;
    } catch (...) {
        // The fault is logged before the box is shown, because MessageBoxW blocks until the user
        // dismisses it.
        const std::string message = fault_message(std::current_exception());
        util::error("glidewarp_gui", "fault", {util::field("err", message)});
        show_crash_box(crash_box_text(message, where));
        return false;
    }
}
