#pragma once
// Watching the configuration folder: file-system events are collected by a debouncer and
// handed on in batches once the folder has been quiet for the debounce time.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "channel.h"

enum class FsEventKind { Any, Access, Create, Modify, Remove, Other };

struct FsEvent {
    FsEventKind kind;
    // An event that names the watched folder itself says that something in it changed, but
    // not what: the watch lost track (its buffer overflowed).
    std::vector<std::filesystem::path> paths;
};

// A batch of events, or a batch of watcher errors: a watch that reports errors has ended.
using DebouncedResult = std::variant<std::vector<FsEvent>, std::vector<std::string>>;

inline constexpr std::chrono::seconds kConfigDebounce{2};

// Hands one debounced result to the event loop; a failed send (the loop is gone) is ignored.
void config_watch_handler(chan::Sender<DebouncedResult>& config_events, DebouncedResult result);

class Debouncer {
public:
    using Handler = std::function<void(DebouncedResult)>;
    // The handler runs on the debouncer's own thread, one result at a time.
    Debouncer(std::chrono::milliseconds timeout, Handler handler);
    ~Debouncer();
    Debouncer(const Debouncer&) = delete;
    Debouncer& operator=(const Debouncer&) = delete;

    void push(FsEvent event);
    void push_error(std::string error);

private:
    void run();

    const std::chrono::milliseconds timeout_;
    Handler handler_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<FsEvent> events_;
    std::vector<std::string> errors_;
    std::chrono::steady_clock::time_point last_;
    bool stop_ = false;
    std::thread thread_;
};
