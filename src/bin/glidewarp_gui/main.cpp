// The settings GUI.
#include <windows.h>
#include <objbase.h>

#include <cstdio>

#include "crash_box.h"
#include "crash_box_win.h"
#include "gui_app.h"
#include "icon.h"
#include "platform_win.h"
#include "util.h"
#include "window_win.h"

namespace {

// The exit status when the main window's run fails, given after the crash box has shown the error
// chain.
constexpr int kFaultStatus = 101;

// A failed record creation returns its error to main; a failed window run is shown in the crash
// box instead and ends with kFaultStatus.
Result<int> gui_main() {
    util::LogGuard log_guard = util::init_logging("glidewarp_gui.log");
    install_crash_handlers();
    // The pickers need a single-threaded apartment on the main thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const icon::Image icon = icon::load_icon();

    WindowsGuiPlatform& platform = windows_gui_platform();
    auto app = GuiApp::create(platform);
    if (!app) return fail(std::move(app.error()));
    auto status = run_main_window(*app, platform, icon);
    if (!status) {
        show_crash_box(crash_box_text(status.error().display_chain(), std::source_location::current()));
        return kFaultStatus;
    }
    return status;
}

}  // namespace

// An error from gui_main is printed to stderr and flushed, and the exit status is 1; otherwise,
// gui_main's status becomes the process's exit status.
int main() {
    auto status = gui_main();
    if (!status) {
        std::fprintf(stderr, "Error: %s\n", status.error().debug().c_str());
        std::fflush(stderr);
        return 1;
    }
    return *status;
}
