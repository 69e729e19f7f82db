#include <windows.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <thread>

#include "ipc_session.h"
#include "pipe_server.h"
#include "utf.h"
#include "util.h"
#include "win_gui/handle.h"
#include "win_gui/overlapped_pipe.h"
#include "win_gui/win_error.h"

namespace {

constexpr const char* kTarget = "glidewarp";
constexpr DWORD kPipeBufferSize = 512;
// After a failed accept or instance creation, before the listener tries again.
constexpr DWORD kRetryPauseMs = 100;
// While the loop has not yet taken the previous accept.
constexpr DWORD kHandOutPollMs = 10;

// The pipe is shared only for the moment of the hand-out (a send that finds the accept
// channel full must not close the instance); the connection's task then takes it. The
// event loop keeps the rest, to close the connection through `closing`.
struct PipeConnection final : IpcConnectionHandle {
    std::shared_ptr<file_handle> pipe;
    kernel_handle closing{CreateEventW(nullptr, TRUE, FALSE, nullptr)};

    void close() override { SetEvent(closing.get()); }
};

std::expected<file_handle, DWORD> create_instance(const std::wstring& path, bool first) {
    const DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    const DWORD pipe_mode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
    file_handle pipe(CreateNamedPipeW(path.c_str(), open_mode, pipe_mode, PIPE_UNLIMITED_INSTANCES, kPipeBufferSize,
                                      kPipeBufferSize, 0, nullptr));
    if (!pipe) return std::unexpected(GetLastError());
    return pipe;
}

// What FILE_FLAG_FIRST_PIPE_INSTANCE meets when another process serves the name.
bool address_in_use(DWORD code) { return code == ERROR_ACCESS_DENIED || code == ERROR_PIPE_BUSY; }

// Windows refuses the first instance of a name that is already served; Wine ignores the
// flag, so the name is also looked up first. The look-up connects to nothing.
bool already_served(const std::wstring& path) {
    return WaitNamedPipeW(path.c_str(), 1) || GetLastError() == ERROR_SEM_TIMEOUT;
}

bool stopped(HANDLE stop, DWORD wait_ms) { return WaitForSingleObject(stop, wait_ms) == WAIT_OBJECT_0; }

// ---------------------------------------------------------------- the listener

enum class Connect { Connected, Failed, Stopped };

struct ConnectOutcome {
    Connect state;
    DWORD error = 0;
};

ConnectOutcome wait_for_client(HANDLE pipe, HANDLE event, HANDLE stop) {
    OVERLAPPED ov{};
    ov.hEvent = event;
    ResetEvent(event);
    if (ConnectNamedPipe(pipe, &ov)) return {Connect::Connected};
    DWORD code = GetLastError();
    // A client that came before the call, even one that has left again already, is served
    // like any other: its connection then sees the end at its first read.
    if (code == ERROR_PIPE_CONNECTED || code == ERROR_NO_DATA) return {Connect::Connected};
    if (code != ERROR_IO_PENDING) return {Connect::Failed, code};

    const HANDLE handles[2] = {event, stop};
    DWORD n = 0;
    if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0) {
        CancelIoEx(pipe, &ov);
        GetOverlappedResult(pipe, &ov, &n, TRUE);
        return {Connect::Stopped};
    }
    if (GetOverlappedResult(pipe, &ov, &n, FALSE)) return {Connect::Connected};
    code = GetLastError();
    if (code == ERROR_NO_DATA) return {Connect::Connected};
    return {Connect::Failed, code};
}

class Listener final : public Running {
public:
    Listener(std::wstring path, file_handle first, chan::Sender<AcceptResult> accepts, kernel_handle stop,
             kernel_handle connect_event)
        : path_(std::move(path)),
          stop_(std::move(stop)),
          connect_event_(std::move(connect_event)),
          thread_([this, waiting = std::move(first), accepts = std::move(accepts)]() mutable {
              listen(std::move(waiting), accepts);
          }) {}

    ~Listener() override {
        SetEvent(stop_.get());
        thread_.join();
    }

private:
    // False when the listener is to stop: asked to, or the loop is gone.
    bool hand_out(const chan::Sender<AcceptResult>& accepts, const std::shared_ptr<file_handle>& pipe,
                  const std::string& error) {
        for (;;) {
            AcceptResult result;
            if (pipe) {
                auto connection = std::make_unique<PipeConnection>();
                connection->pipe = pipe;
                result.connection = std::move(connection);
            } else {
                result.error = error;
            }
            switch (accepts.try_send(std::move(result))) {
                case chan::TrySend::Sent: return true;
                case chan::TrySend::Closed: return false;
                case chan::TrySend::Full:
                    if (stopped(stop_.get(), kHandOutPollMs)) return false;
            }
        }
    }

    void listen(file_handle waiting, const chan::Sender<AcceptResult>& accepts) {
        for (;;) {
            const ConnectOutcome outcome = wait_for_client(waiting.get(), connect_event_.get(), stop_.get());
            if (outcome.state == Connect::Stopped) return;
            if (outcome.state == Connect::Failed) {
                if (!hand_out(accepts, nullptr, win::error_text(outcome.error))) return;
                DisconnectNamedPipe(waiting.get());
                if (stopped(stop_.get(), kRetryPauseMs)) return;
                continue;
            }
            auto next = create_instance(path_, false);
            if (!hand_out(accepts, std::make_shared<file_handle>(std::move(waiting)), {})) return;
            while (!next) {
                if (!hand_out(accepts, nullptr, win::error_text(next.error()))) return;
                if (stopped(stop_.get(), kRetryPauseMs)) return;
                next = create_instance(path_, false);
            }
            waiting = std::move(*next);
        }
    }

    std::wstring path_;
    kernel_handle stop_;
    kernel_handle connect_event_;
    std::thread thread_;  // last: it uses the members above
};

// ---------------------------------------------------------------- one connection

class PipeStream final : public IpcStream {
public:
    PipeStream(HANDLE pipe, HANDLE closing, chan::Receiver<Frame>& queue)
        : pipe_(pipe),
          closing_(closing),
          queue_(queue),
          waker_(std::make_shared<win::EventWaker>()),
          reader_(pipe),
          write_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          rng_(std::random_device{}()) {
        if (!waker_->handle() || !reader_.ready_to_wait() || !write_event_) setup_error_ = win::last_error_text();
        queue_.add_waker(waker_);
    }

    IpcStreamEvent next() override {
        // Without its events the connection cannot wait: it ends like one whose read failed.
        if (!setup_error_.empty()) return ReadFailed{setup_error_};
        for (;;) {
            if (WaitForSingleObject(closing_, 0) == WAIT_OBJECT_0) return ClosedByServer{};
            if (!read_done_) {
                reader_.start();
                if (auto outcome = reader_.poll()) read_done_ = event_of(*outcome);
            }
            if (!held_frame_) {
                if (auto polled = queue_.try_recv(); polled.ready()) held_frame_ = std::move(*polled.item);
            }
            if (held_frame_ && read_done_) return std::bernoulli_distribution(0.5)(rng_) ? take_frame() : take_read();
            if (held_frame_) return take_frame();
            if (read_done_) return take_read();
            const HANDLE handles[3] = {waker_->handle(), reader_.event(), closing_};
            WaitForMultipleObjects(3, handles, FALSE, INFINITE);
        }
    }

    // A client that does not read keeps a write pending until the loop gives up on it.
    Status write_all(const Frame& frame) override {
        return win::write_all(pipe_, write_event_.get(), frame, closing_, kClosedByServer);
    }

private:
    // The client closing its end shows as a broken pipe, or as "no data" when it left
    // before the first read.
    static IpcStreamEvent event_of(const win::OverlappedReader::Outcome& outcome) {
        const DWORD code = outcome.error;
        if (code == 0) return outcome.bytes.empty() ? IpcStreamEvent{ReadEof{}} : IpcStreamEvent{BytesRead{outcome.bytes}};
        if (code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA || code == ERROR_PIPE_NOT_CONNECTED) return ReadEof{};
        return ReadFailed{win::error_text(code)};
    }

    IpcStreamEvent take_frame() {
        IpcStreamEvent event = QueuedFrame{std::move(*held_frame_)};
        held_frame_.reset();
        return event;
    }
    IpcStreamEvent take_read() {
        IpcStreamEvent event = std::move(*read_done_);
        read_done_.reset();
        return event;
    }

    HANDLE pipe_;
    HANDLE closing_;
    chan::Receiver<Frame>& queue_;
    std::shared_ptr<win::EventWaker> waker_;
    win::OverlappedReader reader_;
    kernel_handle write_event_;
    std::optional<IpcStreamEvent> read_done_;  // a finished read not yet handed out
    std::optional<Frame> held_frame_;          // taken from the queue, not yet handed out
    std::mt19937 rng_;
    std::string setup_error_;
};

struct IpcConnection {
    std::shared_ptr<file_handle> stream;
    std::shared_ptr<PipeConnection> handle;  // for its `closing` event
    chan::Sender<Frame> queue_tx;
    chan::Receiver<Frame> queue_rx;
    uint64_t client_id = 0;
};

void handle_ipc_client(IpcConnection connection) {
    PipeStream stream(connection.stream->get(), connection.handle->closing.get(), connection.queue_rx);
    serve_ipc_connection(connection.client_id, stream);
}

std::string pipe_path(const std::string& name) { return "\\\\.\\pipe\\" + name; }

}  // namespace

Result<std::unique_ptr<Running>> start_ipc_server(chan::Sender<AcceptResult> accepts, const std::string& name) {
    const std::string path = pipe_path(name);
    const std::wstring wide_path = utf::widen(path);
    std::expected<file_handle, DWORD> first = std::unexpected(DWORD{ERROR_ACCESS_DENIED});
    if (!already_served(wide_path)) first = create_instance(wide_path, true);
    if (!first) {
        if (address_in_use(first.error())) {
            util::error(kTarget, "Error: could not start server because the socket file is occupied. Please check\n"
                                 "                    if " +
                                     path + " is in use by another process and try again.");
        }
        return fail(win::error_text(first.error()));
    }
    kernel_handle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    kernel_handle connect_event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stop || !connect_event) return fail(win::last_error_text());
    util::debug(kTarget, "Server running at " + path);
    return std::make_unique<Listener>(wide_path, std::move(*first), std::move(accepts), std::move(stop),
                                      std::move(connect_event));
}

Status spawn_ipc_client(std::shared_ptr<IpcConnectionHandle> connection, uint64_t client_id,
                        chan::Sender<Frame> queue_tx, chan::Receiver<Frame> queue_rx) {
    auto pipe = std::dynamic_pointer_cast<PipeConnection>(connection);
    if (!pipe) return fail("not a connection of the pipe listener");
    if (!pipe->closing) return fail("cannot create the connection's event");
    // From here the task alone holds the pipe: it closes it when it ends.
    IpcConnection served{std::move(pipe->pipe), pipe, std::move(queue_tx), std::move(queue_rx), client_id};
    try {
        std::thread(handle_ipc_client, std::move(served)).detach();
    } catch (const std::system_error& e) {
        return fail(e.what());
    }
    return {};
}
