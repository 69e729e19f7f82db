#pragma once
// The process log, written to a file in a per-user folder of the test's own and read back.
// Installed once per process (the log sink is process-wide), so the tests that use it are
// registered with USES_APPDATA.
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class LogCapture {
public:
    // Installs the log on first use.
    static LogCapture& get();
    // Everything logged since the previous call, without colour.
    std::string take();

private:
    LogCapture();
    size_t taken_ = 0;
};

// True when each needle occurs in `text` after the end of the previous one.
bool appear_in_order(std::string_view text, const std::vector<std::string>& needles);

// How often `needle` occurs in `text`.
size_t count_of(std::string_view text, std::string_view needle);

}  // namespace testing_support
