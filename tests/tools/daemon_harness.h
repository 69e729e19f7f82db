#pragma once
// Running glidewarp.exe from a test or a benchmark: a RawAccel folder whose writer.exe is
// the stand-in tools/fake_writer.exe (it logs each run to writer.log beside itself), the
// driver file in place, the daemon as a child process, and its tray's "Exit".
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cfg.h"
#include "os.h"
#include "win_gui/handle.h"

namespace harness {

using namespace std::chrono_literals;

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// One line of writer.log.
struct WriterRun {
    uint64_t started = 0;  // 100 ns units of the system clock (FILETIME)
    int args = 0;
    std::string argument;
    std::string working_dir;
    uint32_t pid = 0;
};

inline std::vector<WriterRun> writer_runs(const std::filesystem::path& rawaccel_dir) {
    std::vector<WriterRun> out;
    std::istringstream lines(read_file(rawaccel_dir / "writer.log"));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string item; std::getline(fields, item, '\t');) f.push_back(item);
        if (f.size() < 4) continue;
        out.push_back({std::stoull(f[0]), std::stoi(f[1]), f[2], f[3],
                       f.size() > 4 ? static_cast<uint32_t>(std::stoul(f[4])) : 0});
    }
    return out;
}

inline uint64_t system_time_now() {
    FILETIME t;
    GetSystemTimePreciseAsFileTime(&t);
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

class Process {
public:
    // Starts `exe` in `dir`; standard error goes to `stderr_file` when given, and standard
    // output too with `with_stdout`.
    static Process start(const std::filesystem::path& exe, const std::filesystem::path& dir,
                         const std::filesystem::path& stderr_file = {}, bool with_stdout = false) {
        Process p;
        STARTUPINFOW si{};
        si.cb = sizeof si;
        file_handle err;
        if (!stderr_file.empty()) {
            SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
            err.reset(CreateFileW(stderr_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr));
            si.dwFlags = STARTF_USESTDHANDLES;
            si.hStdError = err.get();
            si.hStdOutput = with_stdout ? err.get() : GetStdHandle(STD_OUTPUT_HANDLE);
            si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        }
        std::wstring cmd = L"\"" + exe.wstring() + L"\"";
        PROCESS_INFORMATION pi{};
        if (CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(), &si, &pi)) {
            CloseHandle(pi.hThread);
            p.handle.reset(pi.hProcess);
        }
        return p;
    }

    std::optional<DWORD> wait_exit(std::chrono::milliseconds limit) {
        if (WaitForSingleObject(handle.get(), static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(handle.get(), &code);
        return code;
    }
    bool running() { return handle && WaitForSingleObject(handle.get(), 0) == WAIT_TIMEOUT; }
    void kill() {
        if (running()) {
            TerminateProcess(handle.get(), 9);
            WaitForSingleObject(handle.get(), 5000);
        }
    }
    // Resident memory now and at its peak so far, in bytes.
    struct Memory {
        size_t now = 0;
        size_t peak = 0;
    };
    Memory memory() {
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof counters;
        if (!GetProcessMemoryInfo(handle.get(), &counters, sizeof counters)) return {};
        return {counters.WorkingSetSize, counters.PeakWorkingSetSize};
    }
    // The number of its threads; 0 when they cannot be counted.
    size_t threads() {
        const DWORD pid = GetProcessId(handle.get());
        file_handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));  // INVALID_HANDLE_VALUE on failure
        THREADENTRY32 entry{};
        entry.dwSize = sizeof entry;
        size_t n = 0;
        for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry))
            if (entry.th32OwnerProcessID == pid) ++n;
        return n;
    }
    // User and kernel time so far, in seconds.
    double cpu_seconds() {
        FILETIME created, exited, kernel, user;
        if (!GetProcessTimes(handle.get(), &created, &exited, &kernel, &user)) return -1;
        auto value = [](FILETIME t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
        return static_cast<double>(value(kernel) + value(user)) / 1e7;
    }

    kernel_handle handle;
};

#ifdef GW_FAKE_WRITER_EXE
// A RawAccel folder for the end-to-end tests: writer.exe is the stand-in, settings.json (DPI
// 1000) and game.json (DPI 2000) are there, and so is the driver file, which goes again with
// the folder's owner.
class RawAccelFolder {
public:
    explicit RawAccelFolder(std::filesystem::path where) : path(std::move(where)) {
        std::filesystem::create_directories(path);
        std::filesystem::copy_file(GW_FAKE_WRITER_EXE, path / "writer.exe");
        write(path / "settings.json", R"({"profiles": [{"Output DPI": 1000}]})");
        write(path / "game.json", R"({"profiles": [{"Output DPI": 2000}]})");
        write(driver, "");
    }
    ~RawAccelFolder() {
        std::error_code ec;
        std::filesystem::remove(driver, ec);
    }
    RawAccelFolder(const RawAccelFolder&) = delete;
    RawAccelFolder& operator=(const RawAccelFolder&) = delete;

    // Started minimised, with one profile "Game" on game.json for windows titled "GW-Game…".
    cfg::Config config() const {
        cfg::Config c = cfg::default_config();
        c.rawaccel_dir = os::path_text(path);
        c.start_minimized = true;
        c.profiles.push_back(cfg::Profile{"01JGAME0000000000000000000", "Game", "game.json",
                                          {{cfg::ProfileTriggerKind::WindowTitle, "GW-Game*"}}});
        return c;
    }

    std::vector<WriterRun> writer_runs() const { return harness::writer_runs(path); }

    const std::filesystem::path path;
    const std::filesystem::path driver = os::to_path(*os::env("SystemRoot")) / "system32" / "drivers" / "rawaccel.sys";

private:
    static void write(const std::filesystem::path& file, std::string_view bytes) {
        std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
};
#endif

// The tray menu's "Exit", as a click on it sends it.
inline bool choose_tray_exit() {
    HWND tray = nullptr;
    if (!eventually([&] { return (tray = FindWindowW(L"GlideWarpTrayClass", nullptr)) != nullptr; })) return false;
    return PostMessageW(tray, WM_COMMAND, 2, 0) != FALSE;
}

}  // namespace harness
