// The channel half of the bridge: the process-wide cells that hold each channel's ends,
// the emit functions the native threads call, and the receiver accessors. The start
// functions and the wrappers over the native layer are in win_native.cpp.
#include "win.h"

#include "utf.h"

namespace {

template <class T>
struct Cells {
    chan::OnceSlot<chan::Sender<T>> tx;
    chan::OnceSlot<chan::Receiver<T>> rx;  // never read from: it keeps the channel open
};

// Never destroyed: native threads may still emit while the process exits.
Cells<win::RawInputEvent>& raw_input_cells() {
    static auto* cells = new Cells<win::RawInputEvent>();
    return *cells;
}

Cells<win::WatchEvent>& watch_cells() {
    static auto* cells = new Cells<win::WatchEvent>();
    return *cells;
}

template <class T>
void create(Cells<T>& cells, std::pair<chan::Sender<T>, chan::Receiver<T>> channel) {
    cells.tx.offer(std::move(channel.first));
    cells.rx.offer(std::move(channel.second));
}

// Drops the event while the channel does not exist; waits while a bounded channel is full.
template <class T, class MakeEvent>
void emit(Cells<T>& cells, MakeEvent make_event) noexcept {
    const chan::Sender<T>* tx = cells.tx.try_get();
    if (!tx) return;
    try {
        tx->send(make_event());
    } catch (...) {
        // Nothing may unwind into the native caller; the event is lost.
    }
}

std::string decode(const char16_t* units, int64_t count) {
    if (!units || count <= 0) return {};
    return utf::from_utf16(units, static_cast<size_t>(count));
}

}  // namespace

namespace win {

namespace detail {
void create_raw_input_channel() { create(raw_input_cells(), chan::unbounded<RawInputEvent>()); }
void create_watch_channel() { create(watch_cells(), chan::bounded<WatchEvent>(kWatchChannelCapacity)); }
}  // namespace detail

chan::Receiver<RawInputEvent> raw_input_receiver() { return raw_input_cells().rx.wait(); }
chan::Receiver<WatchEvent> watch_receiver() { return watch_cells().rx.wait(); }

}  // namespace win

extern "C" {

void emit_raw_mouse_x(int64_t sum) {
    emit(raw_input_cells(), [&] { return win::RawInputEvent{win::MouseDeltaX{sum}}; });
}

void emit_right_ctrl_down() {
    emit(raw_input_cells(), [] { return win::RawInputEvent{win::RightCtrlDown{}}; });
}

void emit_foreground_changed(void* /*window*/, const char16_t* title, int64_t title_len, const char16_t* image_path,
                             int64_t image_path_len) {
    emit(watch_cells(), [&] {
        return win::WatchEvent{win::ForegroundChanged{decode(title, title_len), decode(image_path, image_path_len)}};
    });
}

void emit_rawaccel_process(bool started) {
    emit(watch_cells(), [&] { return win::WatchEvent{win::RawAccelRunning{started}}; });
}

}  // extern "C"
