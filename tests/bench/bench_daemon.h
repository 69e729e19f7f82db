#pragma once
// glidewarp.exe as the benchmarks run it: from a work folder under the temporary folder, with
// a RawAccel folder whose writer.exe is the stand-in (tools/fake_writer.exe), the driver file
// in place, and the per-user configuration of the machine it runs on saved with the given
// profiles: run the benchmarks in a throw-away Wine prefix (scripts/bench does).
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "cfg.h"
#include "daemon_harness.h"
#include "os.h"

namespace bench {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline int fail(const char* what) {
    std::printf("benchmark failed: %s\n", what);
    return 1;
}

class Daemon {
public:
    // Started, and its first run of writer.exe done; null when it does not get that far.
    static std::unique_ptr<Daemon> start(std::vector<cfg::Profile> profiles) {
        auto d = std::unique_ptr<Daemon>(new Daemon());
        std::error_code ec;
        fs::remove_all(d->work, ec);
        fs::create_directories(d->rawaccel);
        fs::copy_file(GW_FAKE_WRITER_EXE, d->rawaccel / "writer.exe");
        { std::ofstream(d->driver).flush(); }

        d->config = cfg::default_config();
        d->config.rawaccel_dir = os::path_text(d->rawaccel);
        d->config.start_minimized = true;
        d->config.profiles = std::move(profiles);
        if (!cfg::save(d->config)) return nullptr;

        SetEnvironmentVariableW(L"NO_COLOR", L"1");  // a plain log, which the benchmarks may read
        d->process = harness::Process::start(GW_DAEMON_EXE, d->work);
        if (!harness::eventually([&] { return d->writer_runs() == 1; })) return nullptr;
        return d;
    }

    ~Daemon() {
        harness::choose_tray_exit();
        process.wait_exit(20s);
        process.kill();
        std::error_code ec;
        fs::remove(driver, ec);
        fs::remove_all(work, ec);
    }

    size_t writer_runs() { return harness::writer_runs(rawaccel).size(); }

    const fs::path work = fs::temp_directory_path() / "glidewarp-bench";
    const fs::path rawaccel = work / "RawAccel";
    const fs::path driver = os::to_path(*os::env("SystemRoot")) / "system32" / "drivers" / "rawaccel.sys";
    cfg::Config config;  // as saved at the start
    harness::Process process;

private:
    Daemon() = default;
};

}  // namespace bench
