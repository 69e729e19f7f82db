#pragma once
// The pieces both ends of the programs' pipe are made of: a waker that turns a channel's
// arrivals into an event a wait can include, one overlapped read at a time, and a write
// that waits for every byte. The daemon serves clients with them, the GUI connects.
#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "channel.h"
#include "error.h"
#include "ipc.h"
#include "win_gui/handle.h"

namespace win {

// An auto-reset event set on each arrival on the channels it is added to.
class EventWaker final : public chan::Waker {
public:
    EventWaker() : event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    void wake() override { SetEvent(event_.get()); }
    HANDLE handle() const { return event_.get(); }

private:
    kernel_handle event_;
};

// One read of up to ipc::kPipeReadSize bytes under way at a time, collected without waiting.
class OverlappedReader {
public:
    // A finished read: the bytes, or the system's error code (ERROR_BROKEN_PIPE when the
    // other end closed); zero bytes and no error is an end of stream too.
    struct Outcome {
        std::span<const uint8_t> bytes;  // valid until the next read starts
        DWORD error = 0;
    };

    explicit OverlappedReader(HANDLE pipe) : pipe_(pipe), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~OverlappedReader();
    OverlappedReader(const OverlappedReader&) = delete;
    OverlappedReader& operator=(const OverlappedReader&) = delete;

    bool ready_to_wait() const { return static_cast<bool>(event_); }
    // Set while a read is under way, and when it has finished.
    HANDLE event() const { return event_.get(); }
    bool pending() const { return pending_; }

    // Starts a read when none is under way; its outcome comes from poll().
    void start();
    // The outcome of the read, once it has finished; none while it goes on.
    std::optional<Outcome> poll();

private:
    HANDLE pipe_;
    kernel_handle event_;
    OVERLAPPED ov_{};
    bool pending_ = false;
    std::optional<DWORD> failed_at_start_;
    std::array<uint8_t, ipc::kPipeReadSize> buffer_{};
};

// Writes every byte, one overlapped write after the other, through `event` (manual reset).
// When `stop` is given and set while a write waits (a peer that does not read), the write is
// cancelled and the result is an error with the text `stopped`.
Status write_all(HANDLE pipe, HANDLE event, std::span<const uint8_t> bytes, HANDLE stop = nullptr,
                 const char* stopped = "");

}  // namespace win
