// The emit functions and receivers of the bridge, on channels created without native threads.
#include "win.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Upper bound on every wait that expects an event to arrive; it is generous so that a slow or
// loaded machine does not turn a late event into a failure.
constexpr auto kPatience = 20s;
// How long an emitter must stay blocked before the test accepts that it is really being held and
// not just slow.
constexpr auto kQuiet = 200ms;

// Channels last for the whole process and are shared by every test. SetUp creates both channels
// again, which keeps the existing ones, then drains whatever earlier tests left behind so that
// each test starts with two empty queues.
class WinBridge : public testing::Test {
protected:
    void SetUp() override {
        win::detail::create_watch_channel();
        win::detail::create_raw_input_channel();
        watch_ = win::watch_receiver();
        raw_ = win::raw_input_receiver();
        while (watch_.try_recv().ready()) {
        }
        while (raw_.try_recv().ready()) {
        }
    }

    // On timeout this records a failure but still returns a default-constructed event. The
    // caller's EXPECT_EQ then fails on a wrong value instead of dereferencing an empty item.
    win::WatchEvent next_watch() {
        auto poll = watch_.recv_for(kPatience);
        if (!poll.ready()) ADD_FAILURE() << "no watch event";
        return poll.ready() ? *poll.item : win::WatchEvent{};
    }

    chan::Receiver<win::WatchEvent> watch_;
    chan::Receiver<win::RawInputEvent> raw_;
};

// Sends only a title, with a null window and no path, so the event's path arrives as "".
void emit_title(const std::u16string& title) {
    emit_foreground_changed(nullptr, title.data(), static_cast<int64_t>(title.size()), nullptr, 0);
}

// The count, not the length of units, decides how many UTF-16 units are read; count may be shorter
// than units or even negative.
struct DecodeCase {
    const char* name;
    std::u16string units;
    int64_t count;
    std::string expected;
};

class WinBridgeDecode : public WinBridge, public testing::WithParamInterface<DecodeCase> {};

// The same units go in as both title and path, so both must decode identically. The non-null
// window handle does not appear in the resulting event.
TEST_P(WinBridgeDecode, TitleAndPathAreDecodedFromExactlyTheGivenUnits) {
    const DecodeCase& c = GetParam();
    emit_foreground_changed(reinterpret_cast<void*>(0x1234), c.units.data(), c.count, c.units.data(), c.count);
    EXPECT_EQ(next_watch(), win::WatchEvent(win::ForegroundChanged{c.expected, c.expected}));
}

// A short count cuts the text, and an embedded NUL is kept rather than ending it. Any unpaired
// surrogate becomes U+FFFD, encoded as EF BF BD; with a count of 2, "a" plus a high surrogate
// whose partner lies beyond the count gives "a" and U+FFFD. A negative count yields "". Each
// instance is named after its name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, WinBridgeDecode,
    testing::Values(
        DecodeCase{"ascii", u"Notepad", 7, "Notepad"},
        DecodeCase{"empty", u"", 0, ""},
        DecodeCase{"count_cuts_the_text", u"Notepad", 3, "Not"},
        DecodeCase{"no_nul_search", std::u16string(u"a\0b", 3), 3, std::string("a\0b", 3)},
        DecodeCase{"surrogate_pair", u"G\xD834\xDD1E", 3, "G\xF0\x9D\x84\x9E"},
        DecodeCase{"lone_high_surrogate", u"a\xD800z", 3, "a\xEF\xBF\xBDz"},
        DecodeCase{"lone_low_surrogate", u"a\xDC00z", 3, "a\xEF\xBF\xBDz"},
        DecodeCase{"pair_cut_by_the_count", u"a\xD834\xDD1E", 2, "a\xEF\xBF\xBD"},
        DecodeCase{"negative_count", u"abc", -1, ""},
        DecodeCase{"non_ascii", u"Caf\u00E9 \u2013 \u65E5\u672C", 9,
                   "Caf\xC3\xA9 \xE2\x80\x93 \xE6\x97\xA5\xE6\x9C\xAC"}),
    [](const auto& info) { return std::string(info.param.name); });

// Null text pointers give empty strings whatever counts come with them.
TEST_F(WinBridge, NullTextsArriveEmpty) {
    emit_foreground_changed(nullptr, nullptr, 5, nullptr, 9);
    EXPECT_EQ(next_watch(), win::WatchEvent(win::ForegroundChanged{"", ""}));
}

// Order is kept within each channel, and INT64_MAX passes through unchanged.
TEST_F(WinBridge, EachEmitFunctionSendsItsEvent) {
    const std::u16string title = u"Title", path = u"C:\\Games\\game.exe";
    emit_foreground_changed(nullptr, title.data(), 5, path.data(), static_cast<int64_t>(path.size()));
    emit_rawaccel_process(true);
    emit_rawaccel_process(false);
    EXPECT_EQ(next_watch(), win::WatchEvent(win::ForegroundChanged{"Title", "C:\\Games\\game.exe"}));
    EXPECT_EQ(next_watch(), win::WatchEvent(win::RawAccelRunning{true}));
    EXPECT_EQ(next_watch(), win::WatchEvent(win::RawAccelRunning{false}));

    emit_raw_mouse_x(-42);
    emit_right_ctrl_down();
    emit_raw_mouse_x(INT64_MAX);
    EXPECT_EQ(raw_.recv(), win::RawInputEvent(win::MouseDeltaX{-42}));
    EXPECT_EQ(raw_.recv(), win::RawInputEvent(win::RightCtrlDown{}));
    EXPECT_EQ(raw_.recv(), win::RawInputEvent(win::MouseDeltaX{INT64_MAX}));
}

// The emitter tries to send 1000 titles cycling through "0" to "9", counting each send only after
// it returns. The first 999 return and the 1000th stays blocked for kQuiet, so the watch channel
// holds 999 events. Taking one frees a slot, which lets the 1000th in; that leaves 998 plus 1,
// that is 999 to drain.
TEST_F(WinBridge, FullWatchChannelHoldsTheEmitterUntilAnEventIsTaken) {
    std::atomic<int> emitted{0};
    std::thread emitter([&] {
        for (int i = 0; i <= 999; ++i) {
            emit_title(std::u16string(1, u'0' + i % 10));
            ++emitted;
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (emitted < 999 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(emitted, 999);
    std::this_thread::sleep_for(kQuiet);
    EXPECT_EQ(emitted, 999) << "the 1000th event went into a full channel";

    // The oldest event is the first one sent, i = 0, hence "0".
    EXPECT_EQ(next_watch(), win::WatchEvent(win::ForegroundChanged{"0", ""}));
    emitter.join();
    EXPECT_EQ(emitted, 1000);
    int left = 0;
    while (watch_.try_recv().ready()) ++left;
    EXPECT_EQ(left, 999);
}

// All 20000 sends return without any reader, so this channel never blocks. The sum 0 + ... + 19999
// = 20000 * 19999 / 2 = 199990000 checks the payloads without depending on their order.
TEST_F(WinBridge, RawInputChannelNeverHoldsTheEmitter) {
    for (int i = 0; i < 20000; ++i) emit_raw_mouse_x(i);
    int64_t sum = 0;
    for (int i = 0; i < 20000; ++i) sum += std::get<win::MouseDeltaX>(*raw_.recv()).sum;
    EXPECT_EQ(sum, int64_t{20000} * 19999 / 2);
}

// Two receivers obtained from the accessor compete for events, and each event must reach exactly
// one of them. The shared atomic counter stops both loops once 2000 events have been taken in
// total, and the 10ms polls let each loop notice it. Sending 2000 events into a channel that holds
// 999 only completes because the takers keep draining it.
TEST_F(WinBridge, ReceiversFromTheAccessorShareOneChannel) {
    chan::Receiver<win::WatchEvent> other = win::watch_receiver();
    constexpr int kEvents = 2000;
    std::atomic<int> taken{0};
    auto take_all = [&taken](chan::Receiver<win::WatchEvent> rx) {
        std::vector<std::string> got;
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (taken < kEvents && std::chrono::steady_clock::now() < deadline) {
            auto poll = rx.recv_for(10ms);
            if (!poll.ready()) continue;
            got.push_back(std::get<win::ForegroundChanged>(*poll.item).title);
            ++taken;
        }
        return got;
    };
    auto first = std::async(std::launch::async, take_all, watch_);
    auto second = std::async(std::launch::async, take_all, other);
    for (int i = 0; i < kEvents; ++i) {
        const std::string text = std::to_string(i);
        emit_title(std::u16string(text.begin(), text.end()));
    }
    std::multiset<std::string> all;
    for (auto* f : {&first, &second})
        for (auto& title : f->get()) all.insert(title);
    // The total matching kEvents together with every title appearing exactly once proves that
    // nothing was lost and nothing was delivered twice.
    ASSERT_EQ(all.size(), size_t{kEvents});
    for (int i = 0; i < kEvents; ++i) EXPECT_EQ(all.count(std::to_string(i)), 1u) << i;
}

}  // namespace
