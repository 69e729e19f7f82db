/*
 * Forwards each raw input event to the UI's event channel and asks for a repaint, and also asks
 * for one whenever a one-second tick passes. recv_for waits no later than the next tick. After the
 * raw channel closes, the loop only sleeps from tick to tick.
 */
#include "raw_input_forward.h"

#include <chrono>
#include <thread>

#include "gui_platform.h"

void forward_raw_input(const UiLinks& links, chan::Receiver<win::RawInputEvent> raw) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kPeriod = std::chrono::seconds(1);
    auto next_tick = Clock::now();
    for (;;) {
        const auto now = Clock::now();
        if (now >= next_tick) {
            links.platform->request_repaint();
            next_tick = now + kPeriod;
        }
        auto polled = raw.recv_for(next_tick - now);
        if (polled.ready()) {
            links.events_tx.send(RawInput{*polled.item});
            links.platform->request_repaint();
        } else if (polled.closed()) {
            std::this_thread::sleep_until(next_tick);
        }
    }
}
