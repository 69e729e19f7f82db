// The process log is installed once per process: the cases that call init_logging rely on
// running in a process of their own, as ctest runs every case.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "os.h"
#include "temp_home.h"
#include "util.h"

#ifdef _WIN32
#include <windows.h>

#include "utf.h"
#endif

using namespace std::chrono;
using testing_support::read_bytes;
using testing_support::TempHome;
using testing_support::write_bytes;

namespace {

// Sets (or with none, removes) a variable of the process environment; restores it when done.
class ScopedEnv {
public:
    // Relies on name_ being declared before old_: name_ is initialized first, so os::env reads the
    // moved-in name before set changes it.
    ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)), old_(os::env(name_)) {
        set(value);
    }
    // Restoring a nullopt old_ removes the variable, so one that was unset before stays unset.
    ~ScopedEnv() { set(old_); }

private:
    void set(const std::optional<std::string>& value) {
#ifdef _WIN32
        // A null value pointer deletes the variable; name and value are widened to UTF-16 for the
        // wide API.
        SetEnvironmentVariableW(utf::widen(name_).c_str(), value ? utf::widen(*value).c_str() : nullptr);
#else
        // The final 1 makes setenv overwrite an existing value.
        if (value)
            setenv(name_.c_str(), value->c_str(), 1);
        else
            unsetenv(name_.c_str());
#endif
    }
    std::string name_;
    std::optional<std::string> old_;
};

// Splits on line breaks; a trailing newline adds no empty last entry, so a file of n complete
// lines counts n.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// ---- line format ----

struct FormatCase {
    const char* name;
    util::Level level;
    const char* target;
    std::vector<util::Field> fields;
    bool color;
    const char* expected;
};

class FormatLine : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatLine, MatchesTheLogFormat) {
    const auto& c = GetParam();
    // A leap day one microsecond and 999 nanoseconds past 23:59:59; the expected .000001 shows the
    // nanoseconds dropped, not rounded up to .000002.
    const auto time = sys_days{2024y / February / 29} + 23h + 59min + 59s + microseconds(1) + nanoseconds(999);
    EXPECT_EQ(util::format_line(time, c.level, c.target, "something happened", c.fields, c.color), c.expected);
}

// Levels are padded to five characters; string fields are quoted with backslashes and quotes
// escaped, numbers and booleans bare, field_raw values as given; with color each part is wrapped
// in its own escape and reset.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatLine,
    ::testing::Values(
        FormatCase{"debug_plain", util::Level::Debug, "glidewarp", {}, false,
                   "2024-02-29T23:59:59.000001Z DEBUG glidewarp: something happened\n"},
        FormatCase{"info_fields_plain",
                   util::Level::Info,
                   "glidewarp::cfg",
                   {util::field("file", "C:\\a \"b\".json"), util::field("count", 3), util::field_raw("v", "None")},
                   false,
                   "2024-02-29T23:59:59.000001Z  INFO glidewarp::cfg: something happened "
                   "file=\"C:\\\\a \\\"b\\\".json\" count=3 v=None\n"},
        FormatCase{"warn_plain", util::Level::Warn, "glidewarp_gui", {}, false,
                   "2024-02-29T23:59:59.000001Z  WARN glidewarp_gui: something happened\n"},
        FormatCase{"debug_color", util::Level::Debug, "glidewarp", {util::field("ok", true)}, true,
                   "\x1b[2m2024-02-29T23:59:59.000001Z\x1b[0m \x1b[34mDEBUG\x1b[0m \x1b[2mglidewarp:\x1b[0m "
                   "something happened \x1b[3mok\x1b[0m=true\n"},
        FormatCase{"info_color", util::Level::Info, "glidewarp", {}, true,
                   "\x1b[2m2024-02-29T23:59:59.000001Z\x1b[0m \x1b[32m INFO\x1b[0m \x1b[2mglidewarp:\x1b[0m "
                   "something happened\n"},
        FormatCase{"warn_color", util::Level::Warn, "glidewarp", {}, true,
                   "\x1b[2m2024-02-29T23:59:59.000001Z\x1b[0m \x1b[33m WARN\x1b[0m \x1b[2mglidewarp:\x1b[0m "
                   "something happened\n"},
        FormatCase{"error_color", util::Level::Error, "glidewarp", {}, true,
                   "\x1b[2m2024-02-29T23:59:59.000001Z\x1b[0m \x1b[31mERROR\x1b[0m \x1b[2mglidewarp:\x1b[0m "
                   "something happened\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FormatLineTime, KeepsSixDigitsAndTruncates) {
    // 999999 microseconds plus 900 nanoseconds would round into the next second; truncation must
    // keep 01:02:03.999999.
    const auto time = sys_days{1999y / December / 31} + 1h + 2min + 3s + microseconds(999'999) + nanoseconds(900);
    const std::string line = util::format_line(time, util::Level::Error, "t", "m", {}, false);
    // The 27-character timestamp and the space after it.
    EXPECT_EQ(line.substr(0, 28), "1999-12-31T01:02:03.999999Z ");
}

// ---- the writer behind the log ----

// A sink that can be held shut, so that the writer thread stalls inside a write.
struct GatedSink {
    std::mutex m;
    std::condition_variable cv;
    bool open = true;
    // Counts calls that reached the gate, including ones still blocked in it; text holds only what
    // got through.
    int entered = 0;
    std::string text;

    // Counts the entry and wakes wait_entered before blocking, so a test can know the writer
    // thread sits inside write while the gate is shut.
    void write(std::string_view bytes) {
        std::unique_lock lk(m);
        ++entered;
        cv.notify_all();
        // write and wait_entered share one condition variable, which is why every notify wakes all
        // waiters.
        cv.wait(lk, [&] { return open; });
        text += bytes;
    }
    void shut() {
        std::lock_guard lk(m);
        open = false;
    }
    void release() {
        {
            std::lock_guard lk(m);
            open = true;
        }
        cv.notify_all();
    }
    void wait_entered(int n) {
        std::unique_lock lk(m);
        cv.wait(lk, [&] { return entered >= n; });
    }
};

// The writer keeps the sink alive: an abandoned writer thread may still be inside it.
std::function<void(std::string_view)> writing_to(std::shared_ptr<GatedSink> sink) {
    // The lambda holds its own shared_ptr, so the sink outlives the test's pointer.
    return [sink](std::string_view bytes) { sink->write(bytes); };
}

TEST(LineWriter, DropsLinesWhileTheQueueIsFullInsteadOfWaiting) {
    auto sink = std::make_shared<GatedSink>();
    // Shut before the writer exists, so its very first write blocks.
    sink->shut();
    util::LineWriter writer(writing_to(sink), util::log_queue_capacity);
    ASSERT_TRUE(writer.push("first\n"));
    // Once "first" is inside write it has left the queue, so the queue then holds exactly
    // log_queue_capacity further lines.
    sink->wait_entered(1);  // the writer holds "first" and is stuck writing it

    size_t accepted = 0, dropped = 0;
    // push returns false instead of blocking when full; of capacity + 100 pushes, exactly 100 are
    // refused.
    for (size_t i = 0; i < util::log_queue_capacity + 100; ++i) (writer.push("x\n") ? accepted : dropped) += 1;
    EXPECT_EQ(accepted, util::log_queue_capacity);
    EXPECT_EQ(dropped, 100u);

    sink->release();
    EXPECT_TRUE(writer.flush(seconds(20)));
    // "first\n" is 6 bytes and each accepted "x\n" 2, so 6 + 2 * capacity bytes; no refused line
    // may appear.
    EXPECT_EQ(sink->text.size(), 6 + 2 * util::log_queue_capacity);
    EXPECT_TRUE(writer.push("again\n"));  // room once the writer catches up
}

TEST(LineWriter, FlushAndStopWriteEverythingInOrder) {
    auto sink = std::make_shared<GatedSink>();
    // A capacity of 64 exceeds the 50 lines pushed per batch, so no push is refused.
    util::LineWriter writer(writing_to(sink), 64);
    std::string expected;
    for (int i = 0; i < 50; ++i) {
        const std::string line = std::to_string(i) + "\n";
        expected += line;
        ASSERT_TRUE(writer.push(line));
    }
    EXPECT_TRUE(writer.flush(seconds(20)));
    EXPECT_EQ(sink->text, expected);

    for (int i = 50; i < 100; ++i) {
        const std::string line = std::to_string(i) + "\n";
        expected += line;
        ASSERT_TRUE(writer.push(line));
    }
    // stop must write everything still queued before it returns; afterwards push refuses new
    // lines.
    writer.stop(seconds(20));
    EXPECT_EQ(sink->text, expected);
    EXPECT_FALSE(writer.push("late\n"));
}

TEST(LineWriter, StopGivesUpOnAWriterThatDoesNotFinish) {
    auto sink = std::make_shared<GatedSink>();
    sink->shut();
    {
        util::LineWriter writer(writing_to(sink), 8);
        ASSERT_TRUE(writer.push("stuck\n"));
        sink->wait_entered(1);
        const auto start = steady_clock::now();
        // flush reports false because the sink stays shut past its 50 ms.
        EXPECT_FALSE(writer.flush(milliseconds(50)));
        writer.stop(milliseconds(200));
        // stop must return once its timeout passes instead of waiting forever on the blocked
        // thread; 10 s is only a loose upper bound.
        EXPECT_LT(steady_clock::now() - start, seconds(10));
    }
    sink->release();  // the abandoned thread ends on its own
}

// ---- the process log (one case per process) ----

class Logging : public ::testing::Test {
protected:
    TempHome home;
    // init_logging("test.log") writes into this folder, as the cases below read the file from
    // there.
    std::filesystem::path folder() const { return home.roaming() / "glidewarp"; }
    std::filesystem::path file() const { return folder() / "test.log"; }
};

// One uncolored line: a six-digit fraction, the level right-aligned to five characters, a
// lowercase target with underscores and colons.
const std::regex kLine(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z (DEBUG| INFO| WARN|ERROR) [a-z_:]+: .*)");

TEST_F(Logging, AFileFromThePreviousRunIsReplaced) {
    // A line from an earlier run is written first; only the new line may remain afterwards, so the
    // file is truncated, not appended to.
    write_bytes(file(), "2001-01-01T00:00:00.000000Z  INFO glidewarp: previous run\n");
    {
        // NO_COLOR=1 keeps escapes out so that kLine can match; the block ends, and the guard with
        // it, before the file is read.
        ScopedEnv plain("NO_COLOR", "1");
        util::LogGuard guard = util::init_logging("test.log");
        util::info("glidewarp", "new run");
    }
    const auto lines = lines_of(read_bytes(file()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], kLine)) << lines[0];
    EXPECT_NE(lines[0].find(" INFO glidewarp: new run"), std::string::npos) << lines[0];
}

TEST_F(Logging, WritesDebugAndAboveButNeverTrace) {
    ScopedEnv plain("NO_COLOR", "1");
    {
        util::LogGuard guard = util::init_logging("test.log");
        util::log(util::Level::Trace, "glidewarp", "trace event");
        util::debug("glidewarp", "debug event", {util::field("name", "x y"), util::field("n", -4)});
        util::info("glidewarp_gui", "info event");
        util::warn("glidewarp::cfg", "warn event");
        util::error("glidewarp", "error event");
    }
    const std::string text = read_bytes(file());
    EXPECT_EQ(text.find("trace event"), std::string::npos);
    const auto lines = lines_of(text);
    ASSERT_EQ(lines.size(), 4u) << text;
    for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, kLine)) << line;
    // substr(27) skips the timestamp; the rest starts with the padded level, so DEBUG and ERROR
    // keep one leading space and INFO and WARN two.
    EXPECT_EQ(lines[0].substr(27), " DEBUG glidewarp: debug event name=\"x y\" n=-4");
    EXPECT_EQ(lines[1].substr(27), "  INFO glidewarp_gui: info event");
    EXPECT_EQ(lines[2].substr(27), "  WARN glidewarp::cfg: warn event");
    EXPECT_EQ(lines[3].substr(27), " ERROR glidewarp: error event");

    // The time is now, in UTC.
    const auto written = sys_days{year{std::stoi(lines[0].substr(0, 4))} / std::stoi(lines[0].substr(5, 2)) /
                                  std::stoi(lines[0].substr(8, 2))} +
                         hours{std::stoi(lines[0].substr(11, 2))} + minutes{std::stoi(lines[0].substr(14, 2))};
    // Only date, hour and minute are read back; five minutes allows for that and for the run's own
    // time, while a local time with a whole-hour offset would fall outside it.
    EXPECT_LT(abs(system_clock::now() - written), minutes(5));
}

struct ColorCase {
    const char* name;
    std::optional<std::string> no_color;
    bool escapes;
};

// Mixing in the Logging fixture gives each parameter its own temporary home and log file.
class LoggingColor : public Logging, public ::testing::WithParamInterface<ColorCase> {};

TEST_P(LoggingColor, NoColorTurnsEscapesOff) {
    ScopedEnv env("NO_COLOR", GetParam().no_color);
    {
        util::LogGuard guard = util::init_logging("test.log");
        util::warn("glidewarp", "colour check", {util::field("k", 1)});
    }
    const std::string text = read_bytes(file());
    ASSERT_NE(text.find("colour check"), std::string::npos);
    // An escape byte must appear exactly when expected: an empty NO_COLOR behaves like an unset
    // one, and only a non-empty value turns colour off.
    EXPECT_EQ(text.find('\x1b') != std::string::npos, GetParam().escapes) << text;
}

INSTANTIATE_TEST_SUITE_P(Cases, LoggingColor,
                         ::testing::Values(ColorCase{"unset", std::nullopt, true}, ColorCase{"empty", "", true},
                                           ColorCase{"one", "1", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Logging, FlushLogsWritesWhileTheGuardLives) {
    ScopedEnv plain("NO_COLOR", "1");
    util::LogGuard guard = util::init_logging("test.log");
    for (int i = 0; i < 2000; ++i) util::debug("glidewarp", "line", {util::field("i", i)});
    // The file is read while the guard is still alive, so flush_logs alone must have written all
    // 2000 lines.
    util::flush_logs();
    const auto lines = lines_of(read_bytes(file()));
    ASSERT_EQ(lines.size(), 2000u);
    EXPECT_NE(lines.back().find("line i=1999"), std::string::npos);
}

TEST_F(Logging, ASecondInitKeepsTheFirstSink) {
    ScopedEnv plain("NO_COLOR", "1");
    util::LogGuard first = util::init_logging("test.log");
    // The second init still creates other.log but leaves it empty; the line goes to the first
    // sink's file.
    util::LogGuard second = util::init_logging("other.log");
    util::info("glidewarp", "where does this go");
    util::flush_logs();
    EXPECT_NE(read_bytes(file()).find("where does this go"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(folder() / "other.log"));
    EXPECT_EQ(read_bytes(folder() / "other.log"), "");
}

TEST_F(Logging, ALogFileThatCannotBeOpenedIsFatal) {
    // A directory in the file's place makes opening fail; EXPECT_EXIT runs the call in a child
    // process, which must exit with code 101 and print the message.
    std::filesystem::create_directories(file());  // a folder in the file's place
    EXPECT_EXIT(util::init_logging("test.log"), ::testing::ExitedWithCode(101), "failed to open log file");
}

// ---- program folder and driver check ----

TEST(ExeDir, IsTheFolderOfTheRunningProgram) {
    auto dir = util::exe_dir();
    ASSERT_TRUE(dir);
    EXPECT_TRUE(dir->is_absolute());
    // equivalent compares the resolved folders, so differences in spelling or separators do not
    // matter.
    EXPECT_TRUE(std::filesystem::equivalent(*dir, GW_TEST_BINARY_DIR)) << os::path_text(*dir);
}

struct DriverCase {
    const char* name;
    bool set_root;
    bool create_file;
    bool installed;
};

class DriverCheck : public ::testing::TestWithParam<DriverCase> {};

TEST_P(DriverCheck, LooksForTheDriverFileUnderSystemRoot) {
    const auto& c = GetParam();
    const auto root = testing_support::make_temp_dir();
    std::filesystem::create_directories(root / "system32" / "drivers");
    // An empty file is enough; the expected results depend only on whether it exists.
    if (c.create_file) write_bytes(root / "system32" / "drivers" / "rawaccel.sys", "");
    {
        // With the variable unset, the file under root exists but must not be found, so the result
        // is false.
        ScopedEnv env("systemroot", c.set_root ? std::optional(os::path_text(root)) : std::nullopt);
        EXPECT_EQ(util::rawaccel_driver_installed(), c.installed);
    }
    // Removed after the block, once ScopedEnv has restored the variable.
    std::filesystem::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Cases, DriverCheck,
                         ::testing::Values(DriverCase{"unset", false, true, false},
                                           DriverCase{"file_missing", true, false, false},
                                           DriverCase{"file_present", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
