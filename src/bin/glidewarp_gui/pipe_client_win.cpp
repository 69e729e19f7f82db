#include "pipe_client_win.h"

#include <windows.h>

#include <array>
#include <optional>
#include <random>

#include "ipc.h"
#include "utf.h"
#include "win_gui/handle.h"
#include "win_gui/win_error.h"

namespace {

class EventWaker final : public chan::Waker {
public:
    EventWaker() : event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    void wake() override { SetEvent(event_.get()); }
    HANDLE handle() const { return event_.get(); }

private:
    kernel_handle event_;
};

class PipeClientStream final : public PipeStream {
public:
    PipeClientStream(file_handle pipe, chan::Receiver<IpcSendItem> sends)
        : pipe_(std::move(pipe)),
          sends_(std::move(sends)),
          waker_(std::make_shared<EventWaker>()),
          read_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          write_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          timer_(CreateWaitableTimerW(nullptr, FALSE, nullptr)),
          rng_(std::random_device{}()) {
        sends_.add_waker(waker_);
    }

    ~PipeClientStream() override {
        if (!reading_) return;
        // The read must be over before its buffer and OVERLAPPED go.
        CancelIoEx(pipe_.get(), &read_ov_);
        DWORD n = 0;
        GetOverlappedResult(pipe_.get(), &read_ov_, &n, TRUE);
    }

    Status start() {
        if (!waker_->handle() || !read_event_ || !write_event_ || !timer_) return fail(win::last_error_text());
        LARGE_INTEGER due;
        due.QuadPart = -1;  // the first tick at once, then one a second
        if (!SetWaitableTimer(timer_.get(), &due, 1000, nullptr, nullptr, FALSE)) return fail(win::last_error_text());
        return {};
    }

    PipeEvent next() override {
        for (;;) {
            if (read_open_ && !reading_ && !read_done_) start_read();
            if (reading_) poll_read();
            if (!held_send_) {
                if (auto polled = sends_.try_recv(); polled.ready()) held_send_ = std::move(*polled.item);
            }
            if (!tick_) tick_ = WaitForSingleObject(timer_.get(), 0) == WAIT_OBJECT_0;

            const bool ready[3] = {read_done_.has_value(), held_send_.has_value(), tick_};
            const int start = std::uniform_int_distribution<int>(0, 2)(rng_);
            for (int k = 0; k < 3; ++k) {
                const int source = (start + k) % 3;
                if (ready[source]) return take(source);
            }
            // A finished or switched-off read leaves its event set: only a read under way is waited on.
            const HANDLE handles[3] = {waker_->handle(), timer_.get(), read_event_.get()};
            WaitForMultipleObjects(reading_ ? 3 : 2, handles, FALSE, INFINITE);
        }
    }

    Status write_all(std::span<const uint8_t> bytes) override {
        size_t done = 0;
        while (done < bytes.size()) {
            OVERLAPPED ov{};
            ov.hEvent = write_event_.get();
            ResetEvent(ov.hEvent);
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, MAXDWORD));
            if (!WriteFile(pipe_.get(), bytes.data() + done, chunk, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING)
                return fail(win::last_error_text());
            DWORD written = 0;
            if (!GetOverlappedResult(pipe_.get(), &ov, &written, TRUE)) return fail(win::last_error_text());
            if (written == 0) return fail("failed to write whole buffer");
            done += written;
        }
        return {};
    }

private:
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

    void start_read() {
        read_ov_ = OVERLAPPED{};
        read_ov_.hEvent = read_event_.get();
        ResetEvent(read_ov_.hEvent);
        if (ReadFile(pipe_.get(), buffer_.data(), static_cast<DWORD>(buffer_.size()), nullptr, &read_ov_) ||
            GetLastError() == ERROR_IO_PENDING) {
            reading_ = true;  // also when done at once: the result is collected the same way
            return;
        }
        finish_read_with(GetLastError());
    }

    void poll_read() {
        DWORD n = 0;
        if (GetOverlappedResult(pipe_.get(), &read_ov_, &n, FALSE)) {
            reading_ = false;
            if (n == 0)
                read_done_ = PipeEof{};
            else
                read_done_ = PipeBytes{std::span<const uint8_t>(buffer_.data(), n)};
            return;
        }
        const DWORD code = GetLastError();
        if (code == ERROR_IO_INCOMPLETE) return;
        reading_ = false;
        finish_read_with(code);
    }

    // The daemon closing its end shows as a broken pipe; any other failure switches reading
    // off for the rest of the connection.
    void finish_read_with(DWORD code) {
        if (code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED) {
            read_done_ = PipeEof{};
            return;
        }
        read_open_ = false;
        read_done_ = PipeReadFailed{win::error_text(code)};
    }

    file_handle pipe_;
    chan::Receiver<IpcSendItem> sends_;
    std::shared_ptr<EventWaker> waker_;
    kernel_handle read_event_;
    kernel_handle write_event_;
    kernel_handle timer_;
    OVERLAPPED read_ov_{};
    bool reading_ = false;
    bool read_open_ = true;
    bool tick_ = false;
    std::optional<PipeEvent> read_done_;  // a finished read not yet handed out
    std::optional<IpcSendItem> held_send_;  // taken from the queue, not yet handed out
    std::array<uint8_t, kPipeReadBufferSize> buffer_{};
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
        if (code != ERROR_PIPE_BUSY) return fail(win::error_text(code));
        if (!WaitNamedPipeW(path.c_str(), NMPWAIT_USE_DEFAULT_WAIT)) return fail(win::last_error_text());
    }
    auto stream = std::make_unique<PipeClientStream>(std::move(pipe), std::move(sends));
    if (auto started = stream->start(); !started) return fail(std::move(started.error()));
    return stream;
}
