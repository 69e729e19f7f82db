/*
 * Serves the daemon's named pipe with overlapped I/O. open_pipe_stream opens the pipe, waiting
 * while every instance is busy, and hands it to PipeClientStream; start must then check its
 * resources and arm a one-second timer. Each call to next keeps a read going, takes at most one
 * queued send, polls the timer and hands out one ready source, chosen from a random start. It
 * blocks on the waker, the timer and any pending read only when nothing is ready. Writes use their
 * own event, apart from the read's.
 */
#include "pipe_client_win.h"

#include <windows.h>

#include <array>
#include <optional>
#include <random>

#include "ipc.h"
#include "utf.h"
#include "win_gui/handle.h"
#include "win_gui/overlapped_pipe.h"
#include "win_gui/win_error.h"

namespace {

class PipeClientStream final : public PipeStream {
public:
    PipeClientStream(file_handle pipe, chan::Receiver<IpcSendItem> sends)
        : pipe_(std::move(pipe)),
          sends_(std::move(sends)),
          waker_(std::make_shared<win::EventWaker>()),
          reader_(pipe_.get()),
          write_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          timer_(CreateWaitableTimerW(nullptr, FALSE, nullptr)),
          rng_(std::random_device{}()) {
        // The waker's event is signalled when a send is queued, which lets the wait at the end of
        // next wake for sends too.
        sends_.add_waker(waker_);
    }

    Status start() {
        // Resources that the constructor failed to create are reported here, with the last Windows
        // error text.
        if (!waker_->handle() || !reader_.ready_to_wait() || !write_event_ || !timer_) return fail(win::last_error_text());
        LARGE_INTEGER due;
        // A negative due time is relative, in 100 ns units, so -1 fires almost at once; the period
        // argument of 1000 ms repeats it each second.
        due.QuadPart = -1;  // the first tick at once, then one a second
        if (!SetWaitableTimer(timer_.get(), &due, 1000, nullptr, nullptr, FALSE)) return fail(win::last_error_text());
        return {};
    }

    PipeEvent next() override {
        for (;;) {
            if (read_open_ && !read_done_) {
                reader_.start();
                if (auto outcome = reader_.poll()) read_done_ = event_of(*outcome);
            }
            if (!held_send_) {
                // Only one item is held at a time; the rest stay in the queue until it has been
                // handed out.
                if (auto polled = sends_.try_recv(); polled.ready()) held_send_ = std::move(*polled.item);
            }
            // The timer is auto-reset, so a zero-timeout wait that succeeds consumes the signal,
            // and tick_ remembers it until it is taken.
            if (!tick_) tick_ = WaitForSingleObject(timer_.get(), 0) == WAIT_OBJECT_0;

            const bool ready[3] = {read_done_.has_value(), held_send_.has_value(), tick_};
            // A random start keeps a source that is always ready from starving the others: with
            // start 2 the order is tick, read, send.
            const int start = std::uniform_int_distribution<int>(0, 2)(rng_);
            for (int k = 0; k < 3; ++k) {
                const int source = (start + k) % 3;
                if (ready[source]) return take(source);
            }
            // A finished or switched-off read leaves its event set: only a read under way is waited on.
            const HANDLE handles[3] = {waker_->handle(), timer_.get(), reader_.event()};
            // The read's event is last in the array, so a count of 2 leaves it out.
            WaitForMultipleObjects(reader_.pending() ? 3 : 2, handles, FALSE, INFINITE);
        }
    }

    Status write_all(std::span<const uint8_t> bytes) override {
        return win::write_all(pipe_.get(), write_event_.get(), bytes);
    }

private:
    // The source numbers follow the ready array: 0 is the read, 1 the send, 2 the tick.
    PipeEvent take(int source) {
        if (source == 0) {
            PipeEvent event = std::move(*read_done_);
            read_done_.reset();
            return event;
        }
        if (source == 1) {
            PipeEvent event = PipeSend{std::move(*held_send_)};
            held_send_.reset();
            return event;
        }
        tick_ = false;
        return PipeTick{};
    }

    // The daemon closing its end shows as a broken pipe; any other failure switches reading
    // off for the rest of the connection.
    PipeEvent event_of(const win::OverlappedReader::Outcome& outcome) {
        const DWORD code = outcome.error;
        // A successful zero-byte read counts as the end of the stream.
        if (code == 0) return outcome.bytes.empty() ? PipeEvent{PipeEof{}} : PipeEvent{PipeBytes{outcome.bytes}};
        if (code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED) return PipeEof{};
        // Clearing read_open_ stops new reads for good, while writes go on.
        read_open_ = false;
        return PipeReadFailed{win::error_text(code)};
    }

    file_handle pipe_;
    chan::Receiver<IpcSendItem> sends_;
    std::shared_ptr<win::EventWaker> waker_;
    win::OverlappedReader reader_;
    kernel_handle write_event_;
    kernel_handle timer_;
    bool read_open_ = true;
    bool tick_ = false;
    std::optional<PipeEvent> read_done_;    // a finished read not yet handed out
    std::optional<IpcSendItem> held_send_;  // taken from the queue, not yet handed out
    std::mt19937 rng_;
};

}  // namespace

Result<std::unique_ptr<PipeStream>> open_pipe_stream(chan::Receiver<IpcSendItem> sends) {
    const std::wstring path = utf::widen(std::string("\\\\.\\pipe\\") + ipc::kPipeName);
    file_handle pipe;
    for (;;) {
        pipe.reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
        if (pipe) break;
        const DWORD code = GetLastError();
        // Only a busy pipe is retried; any other error, such as no server listening, fails at
        // once.
        if (code != ERROR_PIPE_BUSY) return fail(win::error_text(code));
        // Waits up to the server's default timeout for a free instance, then loops, because
        // another client may take that instance before CreateFileW runs.
        if (!WaitNamedPipeW(path.c_str(), NMPWAIT_USE_DEFAULT_WAIT)) return fail(win::last_error_text());
    }
    auto stream = std::make_unique<PipeClientStream>(std::move(pipe), std::move(sends));
    if (auto started = stream->start(); !started) return fail(std::move(started.error()));
    return stream;
}
