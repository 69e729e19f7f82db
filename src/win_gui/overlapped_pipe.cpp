/*
 * Implements the one-at-a-time overlapped read and the whole-buffer write over a pipe opened for
 * overlapped I/O. A reader is idle, pending or holding a start failure: start() issues a ReadFile,
 * poll() collects its outcome without blocking and makes the reader idle again, and the destructor
 * cancels a read still pending and waits for it. write_all issues one overlapped write per chunk
 * and waits on its event, and on `stop` when one is given.
 */
#include "win_gui/overlapped_pipe.h"

#include <algorithm>

#include "win_gui/win_error.h"

namespace win {

OverlappedReader::~OverlappedReader() {
    if (!pending_) return;
    // The read must be over before its buffer and OVERLAPPED go.
    CancelIoEx(pipe_, &ov_);
    DWORD n = 0;
    GetOverlappedResult(pipe_, &ov_, &n, TRUE);
}

void OverlappedReader::start() {
    // A start while a read is pending, or while a start failure is still unreported, does nothing.
    if (pending_ || failed_at_start_) return;
    ov_ = OVERLAPPED{};
    ov_.hEvent = event_.get();
    // The event is manual reset, so it is cleared before each read; left set, it would wake
    // waiters at once.
    ResetEvent(ov_.hEvent);
    if (ReadFile(pipe_, buffer_.data(), static_cast<DWORD>(buffer_.size()), nullptr, &ov_) ||
        GetLastError() == ERROR_IO_PENDING) {
        pending_ = true;  // also when done at once: the result is collected the same way
        return;
    }
    // Held until poll() reports it once, then cleared.
    failed_at_start_ = GetLastError();
}

std::optional<OverlappedReader::Outcome> OverlappedReader::poll() {
    if (failed_at_start_) {
        const DWORD code = *failed_at_start_;
        failed_at_start_.reset();
        return Outcome{{}, code};
    }
    if (!pending_) return std::nullopt;
    DWORD n = 0;
    if (GetOverlappedResult(pipe_, &ov_, &n, FALSE)) {
        pending_ = false;
        return Outcome{std::span<const uint8_t>(buffer_.data(), n), 0};
    }
    const DWORD code = GetLastError();
    if (code == ERROR_IO_INCOMPLETE) return std::nullopt;
    pending_ = false;
    return Outcome{{}, code};
}

Status write_all(HANDLE pipe, HANDLE event, std::span<const uint8_t> bytes, HANDLE stop, const char* stopped) {
    size_t done = 0;
    while (done < bytes.size()) {
        OVERLAPPED ov{};
        ov.hEvent = event;
        ResetEvent(ov.hEvent);
        // Each write is at most MAXDWORD bytes, since WriteFile takes a DWORD count.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, MAXDWORD));
        if (!WriteFile(pipe, bytes.data() + done, chunk, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING)
            return fail(last_error_text());
        const HANDLE handles[2] = {event, stop};
        // Any wait result but the write's event, `stop` included, cancels the write and waits for
        // it to end before ov leaves scope.
        if (WaitForMultipleObjects(stop ? 2 : 1, handles, FALSE, INFINITE) != WAIT_OBJECT_0) {
            DWORD n = 0;
            CancelIoEx(pipe, &ov);
            GetOverlappedResult(pipe, &ov, &n, TRUE);
            return fail(stopped);
        }
        DWORD written = 0;
        if (!GetOverlappedResult(pipe, &ov, &written, TRUE)) return fail(last_error_text());
        if (written == 0) return fail("failed to write whole buffer");
        done += written;
    }
    return {};
}

}  // namespace win
