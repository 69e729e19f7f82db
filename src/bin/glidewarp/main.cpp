// The tray daemon: follows the window in front and loads the wanted RawAccel settings file.
#include <cstdio>
#include <exception>

#include "daemon_app.h"
#include "fault_report.h"
#include "platform_win.h"
#include "util.h"

namespace {

// As the terminate handler, it adds the message of an in-flight std::exception, then exits with
// status 101 without unwinding or running the log guard.
void report_unhandled() {
    std::fprintf(stderr, "Error: unhandled failure");
    if (auto e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            std::fprintf(stderr, ": %s", ex.what());
        } catch (...) {
        }
    }
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    std::_Exit(101);
}

Status daemon_main() {
    // Both handlers are installed before logging starts, so failures during setup are reported
    // too.
    std::set_terminate(report_unhandled);
    install_fault_report();
    util::LogGuard log_guard = util::init_logging("glidewarp.log");

    Platform& platform = windows_platform();
    auto app = DaemonApp::create(platform);
    if (!app) return fail(app.error());

    if (!app->config.start_minimized) app->show_gui();

    // The GUI may already be shown when a second instance finds the first one running; it then
    // returns success without running the loop.
    if (is_already_running(platform)) {
        util::debug(kTarget, "already running --> exit");
        return {};
    }

    if (auto r = app->run(); !r) util::error(kTarget, "app.run() error", {util::field_raw("err", r.error().debug())});
    app->exit();
}

}  // namespace

// Exit status 1, with the error on standard error, when daemon_main fails.
int main() {
    if (auto r = daemon_main(); !r) {
        std::fprintf(stderr, "Error: %s\n", r.error().debug().c_str());
        std::fflush(stderr);
        return 1;
    }
    return 0;
}
