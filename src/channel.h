#pragma once
// The one queue of the project: multi-producer, multi-consumer channels, bounded (a full
// channel makes the sender wait) or unbounded, whose receiving side can also wake a loop
// that waits on several sources at once (a Waker: a shared condition, or on Windows an
// event handle). Also the process-wide write-once slot.
//
// A channel closes for its receivers when the last Sender is gone (after the queued items
// are taken), and for its senders when the last Receiver is gone (sends then fail and the
// item is dropped).
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace chan {

// Told whenever an item arrives on, or a sender closes, a channel it watches.
struct Waker {
    virtual ~Waker() = default;
    virtual void wake() = 0;
};

// A shared condition for a loop that waits on several channels and timers at once.
class Signal final : public Waker {
public:
    void wake() override {
        {
            std::lock_guard lk(m_);
            woken_ = true;
        }
        cv_.notify_all();
    }
    // Returns once woken (a wake since the last wait counts) or at the deadline.
    template <class Clock, class Duration>
    void wait_until(std::chrono::time_point<Clock, Duration> deadline) {
        std::unique_lock lk(m_);
        cv_.wait_until(lk, deadline, [&] { return woken_; });
        woken_ = false;
    }
    void wait() {
        std::unique_lock lk(m_);
        cv_.wait(lk, [&] { return woken_; });
        woken_ = false;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool woken_ = false;
};

namespace detail {

template <class T>
struct State {
    explicit State(size_t capacity) : capacity(capacity) {}
    std::mutex m;
    std::condition_variable not_empty;
    std::condition_variable not_full;
    std::deque<T> items;
    const size_t capacity;  // 0: unbounded
    size_t senders = 0;
    size_t receivers = 0;
    std::vector<std::weak_ptr<Waker>> wakers;

    bool full() const { return capacity != 0 && items.size() >= capacity; }

    // Called with the lock released.
    void wake_all() {
        std::vector<std::shared_ptr<Waker>> live;
        {
            std::lock_guard lk(m);
            for (auto& w : wakers)
                if (auto p = w.lock()) live.push_back(std::move(p));
        }
        for (auto& w : live) w->wake();
    }
};

}  // namespace detail

enum class TrySend { Sent, Full, Closed };

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::State<T>> s) : s_(std::move(s)) { attach(); }
    Sender(const Sender& o) : s_(o.s_) { attach(); }
    Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
    Sender& operator=(Sender o) noexcept {
        std::swap(s_, o.s_);
        return *this;
    }
    ~Sender() { detach(); }

    explicit operator bool() const { return s_ != nullptr; }

    // Waits while the channel is full. False when no receiver is left: the item is dropped.
    bool send(T item) const {
        if (!s_) return false;
        {
            std::unique_lock lk(s_->m);
            s_->not_full.wait(lk, [&] { return !s_->full() || s_->receivers == 0; });
            if (s_->receivers == 0) return false;
            s_->items.push_back(std::move(item));
        }
        s_->not_empty.notify_one();
        s_->wake_all();
        return true;
    }

    TrySend try_send(T item) const {
        if (!s_) return TrySend::Closed;
        {
            std::lock_guard lk(s_->m);
            if (s_->receivers == 0) return TrySend::Closed;
            if (s_->full()) return TrySend::Full;
            s_->items.push_back(std::move(item));
        }
        s_->not_empty.notify_one();
        s_->wake_all();
        return TrySend::Sent;
    }

    // No receiver is left.
    bool is_closed() const {
        if (!s_) return true;
        std::lock_guard lk(s_->m);
        return s_->receivers == 0;
    }

private:
    void attach() {
        if (!s_) return;
        std::lock_guard lk(s_->m);
        ++s_->senders;
    }
    void detach() {
        if (!s_) return;
        bool last;
        {
            std::lock_guard lk(s_->m);
            last = --s_->senders == 0;
        }
        if (last) {
            s_->not_empty.notify_all();
            s_->wake_all();
        }
        s_.reset();
    }

    std::shared_ptr<detail::State<T>> s_;
};

// Result of a receive that does not wait.
template <class T>
struct Poll {
    enum class State { Item, Empty, Closed } state;
    std::optional<T> item;
    bool ready() const { return state == State::Item; }
    bool closed() const { return state == State::Closed; }
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::State<T>> s) : s_(std::move(s)) { attach(); }
    Receiver(const Receiver& o) : s_(o.s_) { attach(); }
    Receiver(Receiver&& o) noexcept : s_(std::move(o.s_)) {}
    Receiver& operator=(Receiver o) noexcept {
        std::swap(s_, o.s_);
        return *this;
    }
    ~Receiver() { detach(); }

    explicit operator bool() const { return s_ != nullptr; }

    // Waits for the next item; none once the channel is closed and drained.
    std::optional<T> recv() {
        std::unique_lock lk(s_->m);
        s_->not_empty.wait(lk, [&] { return !s_->items.empty() || s_->senders == 0; });
        return take(lk);
    }

    // Like recv, but gives up after `timeout` (an empty result then, with the channel open).
    template <class Rep, class Period>
    Poll<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lk(s_->m);
        s_->not_empty.wait_for(lk, timeout, [&] { return !s_->items.empty() || s_->senders == 0; });
        return poll_locked(lk);
    }

    Poll<T> try_recv() {
        std::unique_lock lk(s_->m);
        return poll_locked(lk);
    }

    // The waker is told of every arrival and of the channel closing; it is held weakly.
    void add_waker(const std::shared_ptr<Waker>& waker) {
        {
            std::lock_guard lk(s_->m);
            s_->wakers.push_back(waker);
        }
        waker->wake();  // items may already be waiting
    }

private:
    std::optional<T> take(std::unique_lock<std::mutex>& lk) {
        if (s_->items.empty()) return std::nullopt;
        T item = std::move(s_->items.front());
        s_->items.pop_front();
        lk.unlock();
        s_->not_full.notify_one();
        return item;
    }
    Poll<T> poll_locked(std::unique_lock<std::mutex>& lk) {
        if (auto item = take(lk)) return Poll<T>{Poll<T>::State::Item, std::move(item)};
        return Poll<T>{s_->senders == 0 ? Poll<T>::State::Closed : Poll<T>::State::Empty, std::nullopt};
    }
    void attach() {
        if (!s_) return;
        std::lock_guard lk(s_->m);
        ++s_->receivers;
    }
    void detach() {
        if (!s_) return;
        bool last;
        {
            std::lock_guard lk(s_->m);
            last = --s_->receivers == 0;
        }
        if (last) s_->not_full.notify_all();
        s_.reset();
    }

    std::shared_ptr<detail::State<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> bounded(size_t capacity) {
    auto s = std::make_shared<detail::State<T>>(capacity == 0 ? 1 : capacity);
    return {Sender<T>(s), Receiver<T>(s)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded() {
    auto s = std::make_shared<detail::State<T>>(0);
    return {Sender<T>(s), Receiver<T>(s)};
}

// Both ends of one channel kept together, for a channel that lives as long as the process.
template <class T>
struct Channel {
    Sender<T> tx;
    Receiver<T> rx;
};

template <class T>
Channel<T> unbounded_channel() {
    auto [tx, rx] = unbounded<T>();
    return {std::move(tx), std::move(rx)};
}

// A process-wide slot that is set once and then kept: later offers are dropped, and readers
// that find it empty wait until it is set.
template <class T>
class OnceSlot {
public:
    // True when this offer filled the slot.
    bool offer(T value) {
        {
            std::lock_guard lk(m_);
            if (value_) return false;
            value_.emplace(std::move(value));
        }
        cv_.notify_all();
        return true;
    }
    const T& wait() {
        std::unique_lock lk(m_);
        cv_.wait(lk, [&] { return value_.has_value(); });
        return *value_;
    }
    // Null while the slot is empty.
    const T* try_get() {
        std::lock_guard lk(m_);
        return value_ ? &*value_ : nullptr;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::optional<T> value_;
};

}  // namespace chan
