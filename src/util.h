#pragma once
// Logging, the executable's folder and the RawAccel driver check.
//
// One logging API serves the whole project. Each event has a level, a target (the module
// path of the code that logs it: "glidewarp", "glidewarp_gui", "glidewarp::cfg"), a short
// message and named fields whose values are already in their debugging form.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace util {

enum class Level : uint8_t { Trace, Debug, Info, Warn, Error };

struct Field {
    std::string name;
    std::string value;  // debugging form: texts quoted, numbers in decimal
};

Field field(std::string name, std::string_view text);  // a text, written in double quotes
Field field(std::string name, const char* text);
Field field(std::string name, int64_t value);
Field field(std::string name, uint64_t value);
Field field(std::string name, int value);
Field field(std::string name, unsigned value);
Field field(std::string name, bool value);
// A value whose debugging form the caller has built (a record, an error report, Some(..)).
Field field_raw(std::string name, std::string debug_form);

// Without an installed sink (before init_logging) events go nowhere.
void log(Level level, std::string_view target, std::string_view message,
         std::initializer_list<Field> fields = {});

inline void debug(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
    log(Level::Debug, target, message, fields);
}
inline void info(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
    log(Level::Info, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
    log(Level::Warn, target, message, fields);
}
inline void error(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
    log(Level::Error, target, message, fields);
}

// Lines waiting for the log writer; while this many wait, further lines are dropped.
inline constexpr size_t log_queue_capacity = 128'000;

// One log line, ended by a line feed: time (UTC, microseconds), level right-aligned in five,
// target, message, then " name=value" per field. With `color`, ANSI sequences dim the time
// and target, colour the level and set field names in italics.
std::string format_line(std::chrono::system_clock::time_point time, Level level, std::string_view target,
                        std::string_view message, std::span<const Field> fields, bool color);

// The non-blocking writer behind the log: a thread of its own hands batches of finished
// lines to `write`, in order. Pushing never waits.
class LineWriter {
public:
    LineWriter(std::function<void(std::string_view)> write, size_t capacity);
    ~LineWriter();  // stop(1 s)
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    // False when the line was dropped: the queue is full or the writer has ended.
    bool push(std::string line);
    // Waits until every line pushed before the call is written, at most `timeout`.
    bool flush(std::chrono::milliseconds timeout);
    // Writes what is queued and ends the thread, waiting at most `timeout`; a writer that
    // does not finish in time is left to finish on its own. Later calls do nothing.
    void stop(std::chrono::milliseconds timeout);

    struct State;

private:
    std::shared_ptr<State> s_;
};

// Keeps the log writer alive; dropping it flushes what is queued (waiting up to about a
// second) and ends the writer thread.
class LogGuard {
public:
    struct State;
    LogGuard();
    explicit LogGuard(std::shared_ptr<State> state);
    LogGuard(LogGuard&&) noexcept;
    LogGuard& operator=(LogGuard&&) noexcept;
    ~LogGuard();

private:
    std::shared_ptr<State> state_;
};

// Deletes the previous log of that name in the per-user folder glidewarp and starts a new
// one there. Ends the program with a fatal error when the file cannot be opened.
LogGuard init_logging(std::string_view file_name);

// Writes the lines queued so far, waiting up to about a second: for exit paths that end the
// process without unwinding to the guard.
void flush_logs();

// Folder of the running executable; none when it cannot be determined.
std::optional<std::filesystem::path> exe_dir();

// True when %systemroot%\system32\drivers\rawaccel.sys exists.
bool rawaccel_driver_installed();

}  // namespace util
