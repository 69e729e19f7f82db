#pragma once
// A fixed-period interval whose first tick is due at once. Ticks missed while the loop
// was busy are all delivered, back to back, as soon as it asks again; none is skipped.
#include <chrono>

class Interval {
public:
    using Clock = std::chrono::steady_clock;
    Interval(Clock::time_point start, Clock::duration period) : next_(start), period_(period) {}

    Clock::time_point next_due() const { return next_; }

    // Takes one tick when one is due.
    bool take(Clock::time_point now) {
        if (now < next_) return false;
        next_ += period_;
        return true;
    }

private:
    Clock::time_point next_;
    Clock::duration period_;
};
