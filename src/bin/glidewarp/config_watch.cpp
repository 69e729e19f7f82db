/*
 * Collects file-system events and watcher errors from any thread into a shared batch guarded by
 * one mutex. A worker thread hands the batch on once no push has come for the timeout.
 * config_watch_handler is the handler that forwards each result into the event loop's channel.
 */
#include "config_watch.h"

void config_watch_handler(chan::Sender<DebouncedResult>& config_events, DebouncedResult result) {
    config_events.send(std::move(result));
}

// thread_ is declared last, so every other member is initialised before run starts on the new
// thread.
Debouncer::Debouncer(std::chrono::milliseconds timeout, Handler handler)
    : timeout_(timeout), handler_(std::move(handler)), thread_([this] { run(); }) {}

Debouncer::~Debouncer() {
    {
        std::lock_guard lk(m_);
        // The loop ends as soon as it sees stop_, so a batch that has not been handed on yet is
        // never handled.
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void Debouncer::push(FsEvent event) {
    {
        std::lock_guard lk(m_);
        events_.push_back(std::move(event));
        last_ = std::chrono::steady_clock::now();
    }
    cv_.notify_all();
}

void Debouncer::push_error(std::string error) {
    {
        std::lock_guard lk(m_);
        errors_.push_back(std::move(error));
        last_ = std::chrono::steady_clock::now();
    }
    cv_.notify_all();
}

// A batch is handed on once nothing new has arrived for the debounce time, so a save that
// touches the file several times in a row is read once.
void Debouncer::run() {
    // With the 2 s configuration debounce, the worker checks for quiet every 500 ms.
    const auto tick = timeout_ / 4;
    std::unique_lock lk(m_);
    while (!stop_) {
        if (events_.empty() && errors_.empty()) {
            cv_.wait(lk, [&] { return stop_ || !events_.empty() || !errors_.empty(); });
            continue;
        }
        if (std::chrono::steady_clock::now() - last_ < timeout_) {
            cv_.wait_for(lk, tick);
            continue;
        }
        std::vector<std::string> errors = std::move(errors_);
        std::vector<FsEvent> events = std::move(events_);
        // A moved-from vector has an unspecified state, so clear makes it empty before new pushes
        // land in it.
        errors_.clear();
        events_.clear();
        lk.unlock();
        // Errors go out first, as their own result, and the events follow as a second result.
        if (!errors.empty()) handler_(DebouncedResult{std::move(errors)});
        if (!events.empty()) handler_(DebouncedResult{std::move(events)});
        lk.lock();
    }
}
