/*
 * Lets tests read back the process log: logging is started once, into a file under a temporary
 * home, and that file is read back. LogCapture::take flushes the log and reads the whole file. It
 * returns only the bytes past its last read position, with ANSI colour sequences removed, and then
 * moves that position to the end. appear_in_order and count_of are substring searches over such
 * text.
 */
#include "log_capture.h"

#include "temp_home.h"
#include "util.h"

namespace testing_support {

namespace {

// The ANSI sequences the log writes unless NO_COLOR is set.
std::string without_colour(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // ESC followed by '[' starts a sequence that is dropped up to and including the next 'm';
        // setting i to the 'm' lets the loop's ++i step past it. An ESC without '[' is kept as
        // text.
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            const size_t end = text.find('m', i);
            // If no 'm' follows, everything from the ESC onward is dropped.
            if (end == std::string_view::npos) break;
            i = end;
            continue;
        }
        out += text[i];
    }
    return out;
}

// Members are built in declaration order, so home exists before guard starts logging, and file is
// derived from home's roaming folder.
struct Installed {
    TempHome home;  // never destroyed: the log file stays open until the process ends
    util::LogGuard guard = util::init_logging("test.log");
    std::filesystem::path file = home.roaming() / "glidewarp" / "test.log";
};

Installed& installed() {
    // A function-local static runs this setup only on the first call, even if several threads make
    // that call together.
    static Installed* i = new Installed();
    return *i;
}

}  // namespace

// Constructing the capture forces the one-time logging setup, so take can read the file straight
// away.
LogCapture::LogCapture() { installed(); }

LogCapture& LogCapture::get() {
    static LogCapture capture;
    return capture;
}

std::string LogCapture::take() {
    util::flush_logs();
    const std::string all = read_bytes(installed().file);
    // std::min keeps the start inside the string. If the file is shorter than taken_, substr
    // returns empty text instead of throwing.
    const std::string fresh = all.substr(std::min(taken_, all.size()));
    // For example, after a read of 120 bytes taken_ is 120, and the next call returns only the
    // bytes from offset 120 onward.
    taken_ = all.size();
    return without_colour(fresh);
}

bool appear_in_order(std::string_view text, const std::vector<std::string>& needles) {
    size_t from = 0;
    for (const std::string& needle : needles) {
        const size_t at = text.find(needle, from);
        if (at == std::string_view::npos) return false;
        // Searching resumes after the end of each match, so matches cannot overlap: {"ab", "b"} in
        // "ab" gives false.
        from = at + needle.size();
    }
    return true;
}

size_t count_of(std::string_view text, std::string_view needle) {
    size_t n = 0;
    // Matches are counted without overlap: "aa" occurs once in "aaa".
    for (size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

}  // namespace testing_support
