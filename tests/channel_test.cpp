/*
 * Tests the chan channel library only through its public interface: bounded back-pressure, many
 * producers with many consumers, end-of-stream order once senders are gone, the release of a
 * blocked sender when receivers go, timed receives, wakers, and OnceSlot. Each test builds its own
 * channel pair, so no state is shared between tests. Waits that must not finish are bounded by
 * kQuiet and waits that must finish by kPatience, so a lost wake shows up as a failed check rather
 * than a hung run.
 */
#include "channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// kQuiet only guards against a false pass, so it is kept short; kPatience only caps how long a
// failure takes, so a slow machine does not break a passing run.
constexpr auto kPatience = 20s;  // for things that must happen
constexpr auto kQuiet = 200ms;   // for things that must not

// A capacity of 999 takes exactly 999 try_send calls, and the 1000th is refused as Full. A
// blocking send then stays pending until one recv frees a slot.
TEST(Channel, BoundedChannelMakesTheSenderWaitUntilAnItemIsTaken) {
    auto [tx, rx] = chan::bounded<int>(999);
    for (int i = 0; i < 999; ++i) ASSERT_EQ(tx.try_send(i), chan::TrySend::Sent) << i;
    EXPECT_EQ(tx.try_send(999), chan::TrySend::Full);

    auto blocked = std::async(std::launch::async, [&tx = tx] { return tx.send(999); });
    EXPECT_EQ(blocked.wait_for(kQuiet), std::future_status::timeout);

    EXPECT_EQ(rx.recv(), 0);
    ASSERT_EQ(blocked.wait_for(kPatience), std::future_status::ready);
    // send returns true once its item is queued; compare the false returned after the receivers
    // are gone.
    EXPECT_TRUE(blocked.get());

    // The blocked send's 999 comes out after 1..998, so FIFO order holds across the wait.
    for (int i = 1; i <= 999; ++i) ASSERT_EQ(rx.recv(), i);
    EXPECT_EQ(rx.try_recv().state, chan::Poll<int>::State::Empty);
}

// name becomes the test name suffix through the generator passed to INSTANTIATE_TEST_SUITE_P.
struct MpmcCase {
    const char* name;
    std::optional<size_t> capacity;  // none: unbounded
};

class ChannelMpmc : public testing::TestWithParam<MpmcCase> {};

TEST_P(ChannelMpmc, EveryItemIsTakenExactlyOnce) {
    constexpr int kProducers = 4, kConsumers = 4, kPerProducer = 5000;
    // Capacities 1 and 16 make producers block often, and unbounded never blocks them. All three
    // must deliver each of the 4 × 5000 = 20000 values exactly once.
    auto [tx, rx] = GetParam().capacity ? chan::bounded<int>(*GetParam().capacity) : chan::unbounded<int>();

    std::vector<std::future<std::vector<int>>> consumers;
    for (int c = 0; c < kConsumers; ++c) {
        // Each consumer keeps its own rx and loops until recv yields nullopt, which happens only
        // after every sender is gone and the queue is drained.
        consumers.push_back(std::async(std::launch::async, [rx = rx]() mutable {
            std::vector<int> got;
            while (auto item = rx.recv()) got.push_back(*item);
            return got;
        }));
    }
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([p, tx = tx] {
            // Producer p sends p*5000 .. p*5000+4999 (p = 2 gives 10000..14999), so every value is
            // distinct and can serve as its own index in seen.
            for (int i = 0; i < kPerProducer; ++i) tx.send(p * kPerProducer + i);
        });
    }
    { auto drop_sender = std::move(tx); }
    { auto drop_receiver = std::move(rx); }
    // The test's own tx and rx were dropped just above, so the producers' copies are the last
    // senders and the consumers' loops can end once these threads finish.
    for (auto& t : producers) t.join();

    // Per value, a count of 0 means the item was lost and a count of 2 means it was taken twice.
    std::vector<int> seen(kProducers * kPerProducer, 0);
    for (auto& c : consumers) {
        // Checking ready before get makes a hung consumer fail the test instead of blocking it
        // forever.
        ASSERT_EQ(c.wait_for(kPatience), std::future_status::ready);
        for (int item : c.get()) ++seen[item];
    }
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], 1) << "item " << i;
}

INSTANTIATE_TEST_SUITE_P(Capacities, ChannelMpmc,
                         testing::Values(MpmcCase{"unbounded", std::nullopt}, MpmcCase{"one", 1},
                                         MpmcCase{"sixteen", 16}),
                         [](const auto& info) { return std::string(info.param.name); });

// Dropping the only sender closes the channel, yet both queued items are still received before
// recv reports the end.
TEST(Channel, ReceiversSeeTheEndOnlyAfterTheQueuedItems) {
    auto [tx, rx] = chan::unbounded<int>();
    tx.send(1);
    tx.send(2);
    { auto drop = std::move(tx); }
    EXPECT_EQ(rx.recv(), 1);
    EXPECT_EQ(rx.try_recv().item, 2);
    EXPECT_EQ(rx.recv(), std::nullopt);
    EXPECT_TRUE(rx.try_recv().closed());
    EXPECT_TRUE(rx.recv_for(10ms).closed());
}

// One send fills the capacity of 1, so the second send blocks. Dropping the last receiver must
// wake it with false and leave the channel closed to later senders.
TEST(Channel, LastReceiverGoneReleasesAWaitingSenderWithFailure) {
    auto [tx, rx] = chan::bounded<int>(1);
    tx.send(1);
    auto blocked = std::async(std::launch::async, [&tx = tx] { return tx.send(2); });
    EXPECT_EQ(blocked.wait_for(kQuiet), std::future_status::timeout);
    { auto drop = std::move(rx); }
    ASSERT_EQ(blocked.wait_for(kPatience), std::future_status::ready);
    EXPECT_FALSE(blocked.get());
    EXPECT_TRUE(tx.is_closed());
    EXPECT_EQ(tx.try_send(3), chan::TrySend::Closed);
}

// While a sender is still alive, a recv_for that times out reports Empty rather than closed and
// carries no item.
TEST(Channel, RecvForGivesUpEmptyWhileTheChannelIsOpen) {
    auto [tx, rx] = chan::unbounded<int>();
    const auto poll = rx.recv_for(20ms);
    EXPECT_EQ(poll.state, chan::Poll<int>::State::Empty);
    EXPECT_FALSE(poll.item);
}

// Counts wake calls so tests can check how many signals the channel gave.
struct CountingWaker : chan::Waker {
    std::atomic<int> wakes{0};
    void wake() override { ++wakes; }
};

// One wake comes on registration, one per item sent (through both send and try_send) and one when
// the last sender goes: 1, then 3, then 4.
TEST(Channel, WakerIsToldOfArrivalsAndOfTheEnd) {
    auto [tx, rx] = chan::unbounded<int>();
    auto waker = std::make_shared<CountingWaker>();
    rx.add_waker(waker);
    EXPECT_EQ(waker->wakes, 1);  // items may already be waiting
    tx.send(1);
    EXPECT_EQ(tx.try_send(2), chan::TrySend::Sent);
    EXPECT_EQ(waker->wakes, 3);
    { auto drop = std::move(tx); }
    EXPECT_EQ(waker->wakes, 4);
}

// add_waker must not keep the waker alive: once the test's pointer is reset the weak watch
// expires, and a later send still succeeds with nothing to wake.
TEST(Channel, WakerIsHeldWeakly) {
    auto [tx, rx] = chan::unbounded<int>();
    auto waker = std::make_shared<CountingWaker>();
    rx.add_waker(waker);
    std::weak_ptr<CountingWaker> watch = waker;
    waker.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(tx.send(1));  // nothing left to wake
    EXPECT_EQ(rx.recv(), 1);
}

TEST(Channel, SignalWakesAWaitingLoop) {
    auto [tx, rx] = chan::unbounded<int>();
    auto signal = std::make_shared<chan::Signal>();
    rx.add_waker(signal);
    // This first wait uses up the wake given on registration, so the next wait can only end
    // through the send below.
    signal->wait();  // the wake from add_waker
    auto woken = std::async(std::launch::async, [&] { signal->wait(); });
    EXPECT_EQ(woken.wait_for(kQuiet), std::future_status::timeout);
    tx.send(7);
    EXPECT_EQ(woken.wait_for(kPatience), std::future_status::ready);
}

// The first offer wins and returns true, and later offers return false and leave the value as it
// was. wait blocks until a value exists, and try_get gives null until then.
TEST(OnceSlot, KeepsTheFirstValueAndReadersWaitForIt) {
    chan::OnceSlot<int> slot;
    EXPECT_EQ(slot.try_get(), nullptr);
    auto reader = std::async(std::launch::async, [&] { return slot.wait(); });
    EXPECT_EQ(reader.wait_for(kQuiet), std::future_status::timeout);

    EXPECT_TRUE(slot.offer(1));
    ASSERT_EQ(reader.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(reader.get(), 1);
    EXPECT_FALSE(slot.offer(2));
    ASSERT_NE(slot.try_get(), nullptr);
    EXPECT_EQ(*slot.try_get(), 1);
}

}  // namespace
