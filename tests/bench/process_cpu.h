#pragma once
// CPU time of a process that a benchmark started: under Wine from the host's /proc, where Wine
// keeps it (the process is found by its program's full path, which its command line starts
// with, so that other Wine prefixes running the same program do not count); elsewhere from the
// system's own count.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>

#include "daemon_harness.h"
#include "os.h"

namespace bench {

inline std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// User and system time in seconds.
inline double cpu_seconds(harness::Process& process, const std::filesystem::path& program) {
    const std::string wanted = lower(os::path_text(program));
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("Z:\\proc", ec)) {
        const std::string cmdline = lower(harness::read_file(entry.path() / "cmdline"));
        if (cmdline.rfind(wanted, 0) != 0 && cmdline.rfind("\"" + wanted, 0) != 0) continue;
        const std::string stat = harness::read_file(entry.path() / "stat");
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string f;
        double ticks = 0;
        for (int i = 3; i <= 15 && fields >> f; ++i)
            if (i == 14 || i == 15) ticks += std::stod(f);
        return ticks / 100.0;  // the kernel's USER_HZ
    }
    return process.cpu_seconds();
}

}  // namespace bench
