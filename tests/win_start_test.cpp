// The moment a channel comes into existence. Each case uses a channel no other case here
// touches, so they hold in one process as well as each in its own.
#include "win.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

using namespace std::chrono_literals;

namespace {

TEST(WinStart, WatchEventsBeforeTheChannelExistsAreLostAndLaterOnesArrive) {
    const std::u16string early = u"early";
    emit_foreground_changed(nullptr, early.data(), 5, nullptr, 0);
    emit_rawaccel_process(true);

    win::detail::create_watch_channel();
    chan::Receiver<win::WatchEvent> rx = win::watch_receiver();
    EXPECT_EQ(rx.try_recv().state, chan::Poll<win::WatchEvent>::State::Empty);

    // A second start keeps the first channel: the receiver taken before it still hears.
    win::detail::create_watch_channel();
    const std::u16string late = u"late";
    emit_foreground_changed(nullptr, late.data(), 4, nullptr, 0);
    auto poll = rx.recv_for(20s);
    ASSERT_TRUE(poll.ready());
    EXPECT_EQ(*poll.item, win::WatchEvent(win::ForegroundChanged{"late", ""}));
    EXPECT_EQ(rx.try_recv().state, chan::Poll<win::WatchEvent>::State::Empty);
}

TEST(WinStart, RawInputReceiverWaitsUntilTheChannelExists) {
    auto receiver = std::async(std::launch::async, [] { return win::raw_input_receiver(); });
    EXPECT_EQ(receiver.wait_for(200ms), std::future_status::timeout);
    emit_raw_mouse_x(7);  // no channel yet: lost

    win::detail::create_raw_input_channel();
    ASSERT_EQ(receiver.wait_for(20s), std::future_status::ready);
    chan::Receiver<win::RawInputEvent> rx = receiver.get();
    emit_raw_mouse_x(3);
    EXPECT_EQ(rx.recv(), win::RawInputEvent(win::MouseDeltaX{3}));
    EXPECT_EQ(rx.try_recv().state, chan::Poll<win::RawInputEvent>::State::Empty);
}

}  // namespace
