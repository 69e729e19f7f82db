// The settings GUI under Wine: the time from its process start to its first frame on the
// screen, and what it costs while nothing happens: frames drawn and CPU time over 60 s with
// the window open beside the daemon, next to an idle do-nothing Win32 program. Frames are
// counted from outside, by Wine's trace of each buffer swap: run it with WINEDEBUG=trace+wgl
// and its standard error (which its children share) in the file it is given.
//
//   WINEDEBUG=-all,trace+wgl wine bench_gui.exe <trace file> 2><trace file>
#include <windows.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "cfg.h"
#include "bench_daemon.h"
#include "daemon_harness.h"
#include "gui_window.h"
#include "os.h"
#include "process_cpu.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

size_t count_of(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

uint64_t filetime_value(FILETIME t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

// The system time (100 ns units) of a log line's "2026-12-14T18:46:55.386569Z" prefix.
uint64_t log_time(const std::string& line) {
    SYSTEMTIME st{};
    int micro = 0;
    if (std::sscanf(line.c_str(), "%4hu-%2hu-%2huT%2hu:%2hu:%2hu.%6dZ", &st.wYear, &st.wMonth, &st.wDay, &st.wHour,
                    &st.wMinute, &st.wSecond, &micro) != 7)
        return 0;
    FILETIME ft{};
    SystemTimeToFileTime(&st, &ft);
    return filetime_value(ft) + static_cast<uint64_t>(micro) * 10;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return bench::fail("the trace file is not given");
    const fs::path trace = os::to_path(argv[1]);
    auto daemon = bench::Daemon::start({});
    if (!daemon) return bench::fail("the daemon applied nothing");
    { std::ofstream(daemon->rawaccel / "settings.json") << R"({"profiles": [{"Output DPI": 1000}]})"; }
    const fs::path& work = daemon->work;

    harness::Process gui = harness::Process::start(GW_GUI_EXE, work);
    const fs::path gui_log = os::to_path(*os::env("APPDATA")) / "glidewarp" / "glidewarp_gui.log";
    std::string first_frame;
    if (!harness::eventually([&] {
            const std::string log = harness::read_file(gui_log);
            const size_t at = log.find("first frame presented");
            if (at == std::string::npos) return false;
            first_frame = log.substr(log.rfind('\n', at) + 1, at - log.rfind('\n', at));
            return true;
        }))
        return bench::fail("the GUI drew no frame");
    FILETIME created, exited, kernel, user;
    GetProcessTimes(gui.handle.get(), &created, &exited, &kernel, &user);
    const double startup_ms = (static_cast<double>(log_time(first_frame)) - static_cast<double>(filetime_value(created))) / 1e4;
    std::printf("glidewarp_gui.exe: process start -> first frame presented: %.0f ms\n", startup_ms);

    const HWND window = gui_window::wait_for();
    if (!window) return bench::fail("no GUI window");
    if (!harness::eventually([&] { return harness::read_file(gui_log).find("active profile") != std::string::npos; }))
        return bench::fail("the GUI did not connect");
    harness::Process idle = harness::Process::start(GW_IDLE_PROGRAM_EXE, work);
    Sleep(3000);
    const size_t frames_before = count_of(harness::read_file(trace), "wglSwapBuffers");
    const double gui_before = bench::cpu_seconds(gui, GW_GUI_EXE);
    const double idle_before = bench::cpu_seconds(idle, GW_IDLE_PROGRAM_EXE);
    Sleep(60'000);
    const size_t frames = count_of(harness::read_file(trace), "wglSwapBuffers") - frames_before;
    const double gui_cpu = bench::cpu_seconds(gui, GW_GUI_EXE) - gui_before;
    const double idle_cpu = bench::cpu_seconds(idle, GW_IDLE_PROGRAM_EXE) - idle_before;
    std::printf("idle settings window over 60 s: %zu frames drawn (target: about one a second) %s\n", frames,
                frames <= 70 ? "ok" : "MISSED");
    std::printf("CPU time over 60 s with the window open and nothing happening: glidewarp_gui.exe %.3f s, idle "
                "do-nothing program %.3f s\n",
                gui_cpu, idle_cpu);

    PostMessageW(window, WM_CLOSE, 0, 0);
    gui.wait_exit(10s);
    gui.kill();
    idle.kill();
    return 0;
}
