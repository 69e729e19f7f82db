// Measures, under Wine or on Windows, how long glidewarp.exe takes from a change of the
// window in front to the start of writer.exe, and its CPU time on an unchanged desktop
// beside an idle do-nothing program. Uses the per-user configuration of the machine it runs
// on: run it in a throw-away Wine prefix (scripts/bench does).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "bench_daemon.h"
#include "cfg.h"
#include "daemon_harness.h"
#include "process_cpu.h"
#include "os.h"
#include "test_window_client.h"
#include "utf.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using bench::fail;

namespace {

constexpr int kSwitches = 30;
constexpr double kWatchPeriodMs = 333;
constexpr double kMatchBoundMs = 5;  // what one match may cost at its bound, generously

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// The moments of the daemon's "run command" events, just before it starts writer.exe, as
// 100 ns units of the system clock (read from its log, which holds UTC with microseconds).
std::vector<uint64_t> run_command_times() {
    std::vector<uint64_t> out;
    const fs::path log = os::to_path(utf::from_utf16(*os::known_folder(os::KnownFolder::RoamingAppData))) /
                         "glidewarp" / "glidewarp.log";
    std::istringstream lines(harness::read_file(log));
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" run command ") == std::string::npos) continue;
        SYSTEMTIME st{};
        unsigned micro = 0;
        if (std::sscanf(line.c_str(), "%4hu-%2hu-%2huT%2hu:%2hu:%2hu.%6uZ", &st.wYear, &st.wMonth, &st.wDay, &st.wHour,
                        &st.wMinute, &st.wSecond, &micro) != 7)
            continue;
        FILETIME ft;
        SystemTimeToFileTime(&st, &ft);
        out.push_back(((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) + micro * 10ull);
    }
    return out;
}

// Switches back and forth between two of the test program's windows, each at a random moment
// of the watcher's period; gives for each the time to writer.exe's own start and to the
// daemon's launch of it, in ms. Empty when a switch was missed.
struct Latencies {
    std::vector<double> to_writer;
    std::vector<double> to_launch;
};

Latencies measure_switches(TestWindowProgram& windows, const fs::path& rawaccel, const char* first, const char* second) {
    auto runs = [&] { return harness::writer_runs(rawaccel).size(); };
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> pause_ms(0, 400);
    Latencies out;
    for (int i = 0; i < kSwitches; ++i) {
        const size_t before = runs();
        const uint64_t changed = harness::system_time_now();
        windows.command(std::string("front ") + (i % 2 == 0 ? first : second));
        if (!harness::eventually([&] { return runs() == before + 1; }, 5s)) return {};
        const uint64_t started = harness::writer_runs(rawaccel).back().started;
        out.to_writer.push_back(static_cast<double>(started - changed) / 1e4);
        const auto launches = run_command_times();
        if (!launches.empty())
            out.to_launch.push_back((static_cast<double>(launches.back()) - static_cast<double>(changed)) / 1e4);
        Sleep(static_cast<DWORD>(pause_ms(rng)));
    }
    return out;
}

}  // namespace

int main() {
    auto daemon =
        bench::Daemon::start({{"bench-a", "A", "a.json", {{cfg::ProfileTriggerKind::WindowTitle, "^Bench-A$"}}}});
    if (!daemon) return fail("the daemon applied nothing");
    auto runs = [&] { return daemon->writer_runs(); };
    const fs::path& rawaccel = daemon->rawaccel;
    cfg::Config config = daemon->config;

    TestWindowProgram windows;
    if (!windows.ready()) return fail("test_window.exe did not start");
    windows.command("open a Bench-A");
    if (!harness::eventually([&] { return runs() == 2; })) return fail("the daemon does not follow the windows");
    windows.command("open b Bench-B");
    if (!harness::eventually([&] { return runs() == 3; })) return fail("the daemon does not follow the windows");

    const Latencies plain = measure_switches(windows, rawaccel, "a", "b");
    if (plain.to_writer.size() != kSwitches) return fail("a switch was missed");
    if (plain.to_launch.size() != plain.to_writer.size()) return fail("the daemon's log lacks its run command events");
    const double p95 = percentile(plain.to_launch, 0.95);
    std::printf("foreground change -> the daemon starts writer.exe, %d switches: median %.0f ms, 95th percentile "
                "%.0f ms (target: within %.0f ms) %s\n",
                kSwitches, percentile(plain.to_launch, 0.5), p95, kWatchPeriodMs + 50,
                p95 <= kWatchPeriodMs + 50 ? "ok" : "MISSED");
    std::printf("foreground change -> writer.exe's own first instruction (adds the system's process start): "
                "median %.0f ms, 95th percentile %.0f ms\n",
                percentile(plain.to_writer, 0.5), percentile(plain.to_writer, 0.95));

    // Patterns whose backtracking explodes on these titles stand before the matching profile:
    // each match stops at the bound, so a switch may take a few milliseconds more, no longer.
    cfg::Profile slow{"bench-slow", "Slow", "slow.json", {}};
    for (const char* pattern : {"^(a+)+$", "^(\\w+\\s?)+$", "^(a|aa)+$", "^(a|a?)+$"})
        slow.triggers.push_back({cfg::ProfileTriggerKind::WindowTitle, pattern});
    config.profiles = {slow, {"bench-c", "C", "c.json", {{cfg::ProfileTriggerKind::WindowTitle, "Bench-C$"}}}};
    if (!cfg::save(config)) return fail("cannot save the configuration");
    Sleep(3000);  // the daemon reloads it 2 s after the save
    const std::string costly_title = std::string(244, 'a') + "! Bench-";
    windows.command("open c " + costly_title + "C");
    windows.command("open d " + costly_title + "D");
    Sleep(1000);
    const Latencies costly = measure_switches(windows, rawaccel, "c", "d");
    if (costly.to_launch.size() != kSwitches) return fail("a switch under costly patterns was missed");
    const double costly_p95 = percentile(costly.to_launch, 0.95);
    std::printf("the same with 4 costly patterns tried first (^(a+)+$ and the like against %zu-character titles): "
                "median %.0f ms, 95th percentile %.0f ms (target: within %.0f ms plus the bound of 4 matches) %s\n",
                costly_title.size() + 1, percentile(costly.to_launch, 0.5), costly_p95, kWatchPeriodMs + 50,
                costly_p95 <= kWatchPeriodMs + 50 + 4 * kMatchBoundMs ? "ok" : "MISSED");

    harness::Process idle = harness::Process::start(GW_IDLE_PROGRAM_EXE, daemon->work);
    Sleep(2000);
    const double daemon_before = bench::cpu_seconds(daemon->process, GW_DAEMON_EXE);
    const double idle_before = bench::cpu_seconds(idle, GW_IDLE_PROGRAM_EXE);
    Sleep(60'000);
    const double daemon_cpu = bench::cpu_seconds(daemon->process, GW_DAEMON_EXE) - daemon_before;
    const double idle_cpu = bench::cpu_seconds(idle, GW_IDLE_PROGRAM_EXE) - idle_before;
    std::printf("CPU time over 60 s of an unchanged desktop: glidewarp.exe %.3f s, idle do-nothing program %.3f s\n",
                daemon_cpu, idle_cpu);

    idle.kill();
    return 0;
}
