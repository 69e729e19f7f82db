/*
 * Formats log events and writes them to a file off the calling thread. log() builds each line with
 * format_line and pushes it into the bounded channel of the process-wide sink; a LineWriter thread
 * drains that channel in batches into the write function from open_for_append. The LineWriter and
 * its thread share one State, whose counters let flush wait for lines already pushed and whose
 * stopping flag ends the thread. init_logging must run first: it opens the file, installs the sink
 * and returns the LogGuard whose end stops the writer.
 */
#include "util.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "cfg.h"
#include "channel.h"
#include "debug_form.h"
#include "error.h"
#include "os.h"

#ifdef _WIN32
#include "win_gui/handle.h"
#include "win_gui/win_error.h"
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace util {

// Texts go through debug_quote and numbers through std::to_string, so each value is in its final
// printed form before the line is built.
Field field(std::string name, std::string_view text) { return {std::move(name), debug_quote(text)}; }
Field field(std::string name, const char* text) { return field(std::move(name), std::string_view(text)); }
Field field(std::string name, int64_t value) { return {std::move(name), std::to_string(value)}; }
Field field(std::string name, uint64_t value) { return {std::move(name), std::to_string(value)}; }
Field field(std::string name, int value) { return {std::move(name), std::to_string(value)}; }
Field field(std::string name, unsigned value) { return {std::move(name), std::to_string(value)}; }
Field field(std::string name, bool value) { return {std::move(name), value ? "true" : "false"}; }
Field field_raw(std::string name, std::string debug_form) { return {std::move(name), std::move(debug_form)}; }

// ---- line format ----

namespace {

constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kItalic = "\x1b[3m";
constexpr std::string_view kReset = "\x1b[0m";

// Each name is five characters wide, INFO and WARN padded on the left, so messages line up; the
// fallback covers a value outside the enum.
std::string_view level_text(Level level) {
    switch (level) {
        case Level::Trace: return "TRACE";
        case Level::Debug: return "DEBUG";
        case Level::Info: return " INFO";
        case Level::Warn: return " WARN";
        case Level::Error: return "ERROR";
    }
    return "?????";
}

std::string_view level_color(Level level) {
    switch (level) {
        case Level::Trace: return "\x1b[35m";
        case Level::Debug: return "\x1b[34m";
        case Level::Info: return "\x1b[32m";
        case Level::Warn: return "\x1b[33m";
        case Level::Error: return "\x1b[31m";
    }
    return kReset;
}

std::string utc_text(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // floor, unlike a truncating cast, keeps day and time of day right for instants before 1970,
    // leaving us - day in [0, 24 h). The text is 27 characters, inside buf.
    const auto us = floor<microseconds>(time);
    const auto day = floor<days>(us);
    const year_month_day ymd{day};
    const hh_mm_ss hms{us - day};
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%06dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()), static_cast<int>(hms.subseconds().count()));
    return buf;
}

// Appends `text`, wrapped in `style` when colours are on.
void styled(std::string& out, bool color, std::string_view style, std::string_view text) {
    if (color) out += style;
    out += text;
    if (color) out += kReset;
}

}  // namespace

std::string format_line(std::chrono::system_clock::time_point time, Level level, std::string_view target,
                        std::string_view message, std::span<const Field> fields, bool color) {
    std::string out;
    out.reserve(64 + target.size() + message.size() + fields.size() * 24);
    styled(out, color, kDim, utc_text(time));
    out += ' ';
    styled(out, color, level_color(level), level_text(level));
    out += ' ';
    styled(out, color, kDim, std::string(target) + ":");
    out += ' ';
    out += message;
    for (const Field& f : fields) {
        out += ' ';
        styled(out, color, kItalic, f.name);
        out += '=';
        out += f.value;
    }
    out += '\n';
    return out;
}

// ---- the writer thread ----

struct LineWriter::State {
    std::function<void(std::string_view)> write;
    chan::Sender<std::string> tx;
    std::shared_ptr<chan::Signal> wake = std::make_shared<chan::Signal>();
    std::atomic<bool> stopping{false};
    // pushed counts lines that push accepted; written, under m, counts lines whose write call has
    // returned; flush compares the two.
    std::atomic<uint64_t> pushed{0};
    std::once_flag stop_once;
    std::thread thread;

    std::mutex m;
    std::condition_variable progress;
    uint64_t written = 0;   // guarded by m
    bool finished = false;  // guarded by m
};

namespace {

// Writes one batch of what is queued; false when nothing was.
bool write_batch(LineWriter::State& s, chan::Receiver<std::string>& rx, std::string& batch) {
    // The size check comes before each line is added, so a batch may pass 64 KiB by one line.
    constexpr size_t kMaxBatch = 64 * 1024;
    batch.clear();
    uint64_t lines = 0;
    while (batch.size() < kMaxBatch) {
        auto p = rx.try_recv();
        if (!p.ready()) break;
        batch += *p.item;
        ++lines;
    }
    if (lines == 0) return false;
    s.write(batch);
    {
        // written grows only after write returns, so a successful flush means the lines reached
        // write, not just left the queue.
        std::lock_guard lk(s.m);
        s.written += lines;
    }
    s.progress.notify_all();
    return true;
}

void run_writer(std::shared_ptr<LineWriter::State> s, chan::Receiver<std::string> rx) {
    rx.add_waker(s->wake);
    std::string batch;
    for (;;) {
        // Read before draining: a stop requested after this point still finds its lines written.
        const bool stop = s->stopping.load();
        while (write_batch(*s, rx, batch)) {
        }
        if (stop) break;
        // Sleeps until woken; each wake makes the loop read stopping again and drain whatever
        // arrived.
        s->wake->wait();
    }
    {
        // finished is set under m so the predicates in flush and stop cannot miss it between their
        // check and their wait.
        std::lock_guard lk(s->m);
        s->finished = true;
    }
    s->progress.notify_all();
}

}  // namespace

LineWriter::LineWriter(std::function<void(std::string_view)> write, size_t capacity) : s_(std::make_shared<State>()) {
    auto [tx, rx] = chan::bounded<std::string>(capacity);
    // write and tx are set before the thread starts, and starting the thread orders these stores
    // before its reads. The thread holds its own copy of s_, which keeps the state alive if stop
    // detaches it.
    s_->write = std::move(write);
    s_->tx = std::move(tx);
    s_->thread = std::thread(run_writer, s_, std::move(rx));
}

LineWriter::~LineWriter() { stop(std::chrono::seconds(1)); }

bool LineWriter::push(std::string line) {
    if (s_->tx.try_send(std::move(line)) != chan::TrySend::Sent) return false;
    // Counted only after the send succeeds, so the writer may already have written a line not yet
    // counted; flush compares with >= for that reason.
    s_->pushed.fetch_add(1);
    return true;
}

bool LineWriter::flush(std::chrono::milliseconds timeout) {
    // Lines pushed after this snapshot are not waited for. A writer that finishes first ends the
    // wait, but the result stays false unless written caught up: with 10 pushed and 7 written,
    // flush returns false.
    const uint64_t target = s_->pushed.load();
    std::unique_lock lk(s_->m);
    return s_->progress.wait_for(lk, timeout, [&] { return s_->written >= target || s_->finished; }) &&
           s_->written >= target;
}

void LineWriter::stop(std::chrono::milliseconds timeout) {
    // Under call_once, concurrent callers wait until the first call completes, so none returns
    // while the thread is still being joined or detached.
    std::call_once(s_->stop_once, [&] {
        s_->stopping.store(true);
        s_->wake->wake();
        bool finished;
        {
            std::unique_lock lk(s_->m);
            finished = s_->progress.wait_for(lk, timeout, [&] { return s_->finished; });
        }
        // A writer stuck in the file system keeps its own reference to the state.
        if (finished)
            s_->thread.join();
        else
            s_->thread.detach();
    });
}

// ---- the process-wide sink ----

namespace {

struct Sink {
    std::shared_ptr<LineWriter> writer;
    bool color = true;
};

// Never destroyed: threads may still log while the process ends.
chan::OnceSlot<Sink>& sink_slot() {
    static auto* slot = new chan::OnceSlot<Sink>();
    return *slot;
}

constexpr std::chrono::seconds kFlushWait{1};

#ifdef _WIN32

void delete_file(const std::filesystem::path& path) { DeleteFileW(path.c_str()); }

Result<std::function<void(std::string_view)>> open_for_append(const std::filesystem::path& path) {
    // FILE_APPEND_DATA puts every write at the end of the file; the sharing flags let other
    // programs read and write the log while it is open.
    auto file = std::make_shared<file_handle>(CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!*file) return fail(win::last_error_text());
    return [file](std::string_view bytes) {
        while (!bytes.empty()) {
            DWORD wrote = 0;
            // WriteFile takes a DWORD length, so writes go in pieces of at most 1 GiB; a failed or
            // zero-byte write drops the rest of the batch unreported.
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
            if (!WriteFile(file->get(), bytes.data(), chunk, &wrote, nullptr) || wrote == 0) return;
            bytes.remove_prefix(wrote);
        }
    };
}

#else

void delete_file(const std::filesystem::path& path) { ::unlink(path.c_str()); }

Result<std::function<void(std::string_view)>> open_for_append(const std::filesystem::path& path) {
    // O_APPEND puts each write at the end; O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return fail(std::string(std::strerror(errno)) + " (os error " + std::to_string(errno) + ")");
    struct Fd {
        int fd;
        ~Fd() { ::close(fd); }
    };
    // The lambda owns the descriptor through this shared pointer, and it is closed when the last
    // copy of the write function goes.
    auto file = std::make_shared<Fd>(fd);
    return [file](std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(file->fd, bytes.data(), bytes.size());
            // An interrupted write is retried; any other error or a zero-length write abandons the
            // rest of the batch.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
    };
}

#endif

bool color_wanted() {
    auto no_color = os::env("NO_COLOR");
    // Colour stays on when NO_COLOR is unset or empty; any non-empty value, such as 1, turns it
    // off.
    return !no_color || no_color->empty();
}

}  // namespace

void log(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
    // Trace events are dropped here, before any formatting and whether or not a sink exists.
    if (level == Level::Trace) return;
    const Sink* sink = sink_slot().try_get();
    if (!sink) return;
    // Formatting runs on the calling thread; a full queue drops the line silently, since push's
    // result is not checked.
    sink->writer->push(format_line(std::chrono::system_clock::now(), level, target, message,
                                   std::span<const Field>(fields.begin(), fields.size()), sink->color));
}

struct LogGuard::State {
    std::shared_ptr<LineWriter> writer;
};

LogGuard::LogGuard() = default;
LogGuard::LogGuard(std::shared_ptr<State> state) : state_(std::move(state)) {}
LogGuard::LogGuard(LogGuard&&) noexcept = default;
LogGuard& LogGuard::operator=(LogGuard&& o) noexcept {
    if (this != &o) {
        // The writer this guard held is stopped before the other guard's state is taken, so
        // replacing a guard ends its log.
        if (state_) state_->writer->stop(kFlushWait);
        state_ = std::move(o.state_);
    }
    return *this;
}
LogGuard::~LogGuard() {
    if (state_) state_->writer->stop(kFlushWait);
}

LogGuard init_logging(std::string_view file_name) {
    const std::filesystem::path config = cfg::config_dir();
    // The log goes to the parent of the configuration folder, or to that folder itself when it has
    // no parent.
    const std::filesystem::path folder = config.has_parent_path() ? config.parent_path() : config;
    const std::filesystem::path path = folder / os::to_path(file_name);

    // The previous log is removed before the folder is made; a failure, such as a missing file, is
    // ignored.
    delete_file(path);
    if (auto made = os::create_dirs(folder); !made)
        fatal(Error{{"failed to create log folder: " + os::path_text(folder), made.error().text}}.debug());
    auto write = open_for_append(path);
    if (!write) fatal(std::move(write.error()).context("failed to open log file: " + os::path_text(path)).debug());

    auto writer = std::make_shared<LineWriter>(std::move(*write), log_queue_capacity);
    sink_slot().offer(Sink{writer, color_wanted()});
    return LogGuard(std::make_shared<LogGuard::State>(LogGuard::State{writer}));
}

void flush_logs() {
    // Without a sink nothing happens; a flush that times out is not reported.
    if (const Sink* sink = sink_slot().try_get()) sink->writer->flush(kFlushWait);
}

std::optional<std::filesystem::path> exe_dir() {
    auto exe = os::exe_path();
    if (!exe || !exe->has_parent_path()) return std::nullopt;
    return exe->parent_path();
}

bool rawaccel_driver_installed() {
    auto root = os::env("systemroot");
    if (!root) return false;
    auto exists = os::exists(os::to_path(*root) / "system32" / "drivers" / "rawaccel.sys");
    // An error while checking the path counts as no driver, as does an unset systemroot.
    return exists && *exists;
}

}  // namespace util
