#pragma once
// A raw-byte client of the daemon's pipe for tests: connects like the GUI does and reads
// and writes bytes with time limits, so a test never hangs on a silent server.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "win_gui/handle.h"

namespace pipe_test {

using Bytes = std::vector<uint8_t>;

class Client {
public:
    // Connects to \\.\pipe\<name>, trying again while the name is missing or every instance
    // is taken, for up to `timeout_ms`.
    static std::optional<Client> connect(const std::string& name, DWORD timeout_ms = 5000) {
        const std::wstring path = L"\\\\.\\pipe\\" + std::wstring(name.begin(), name.end());
        const ULONGLONG deadline = GetTickCount64() + timeout_ms;
        for (;;) {
            HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OVERLAPPED, nullptr);
            if (h != INVALID_HANDLE_VALUE) return Client(file_handle(h));
            const DWORD code = GetLastError();
            if (code != ERROR_PIPE_BUSY && code != ERROR_FILE_NOT_FOUND) return std::nullopt;
            if (GetTickCount64() >= deadline) return std::nullopt;
            if (code == ERROR_PIPE_BUSY)
                WaitNamedPipeW(path.c_str(), 50);
            else
                Sleep(20);
        }
    }

    void close() { pipe_.reset(); }

    bool write(const Bytes& bytes) {
        OVERLAPPED ov{};
        ov.hEvent = write_event_.get();
        if (!WriteFile(pipe_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &ov) &&
            GetLastError() != ERROR_IO_PENDING)
            return false;
        DWORD n = 0;
        return GetOverlappedResult(pipe_.get(), &ov, &n, TRUE) && n == bytes.size();
    }

    struct Read {
        enum State { Data, Closed, TimedOut, Failed } state;
        Bytes bytes;
        DWORD error = 0;
    };

    // Whatever arrives first, up to 4,096 bytes.
    Read read_some(DWORD timeout_ms) {
        Bytes buffer(4096);
        OVERLAPPED ov{};
        ov.hEvent = read_event_.get();
        DWORD n = 0;
        if (!ReadFile(pipe_.get(), buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &ov)) {
            const DWORD code = GetLastError();
            if (code != ERROR_IO_PENDING) return failure(code);
            if (WaitForSingleObject(read_event_.get(), timeout_ms) == WAIT_TIMEOUT) {
                CancelIoEx(pipe_.get(), &ov);
                // Bytes that arrived while cancelling still count.
                if (!GetOverlappedResult(pipe_.get(), &ov, &n, TRUE)) {
                    const DWORD after = GetLastError();
                    return after == ERROR_OPERATION_ABORTED ? Read{Read::TimedOut, {}} : failure(after);
                }
                buffer.resize(n);
                return Read{Read::Data, std::move(buffer)};
            }
        }
        if (!GetOverlappedResult(pipe_.get(), &ov, &n, TRUE)) return failure(GetLastError());
        buffer.resize(n);
        if (n == 0) return Read{Read::Closed, {}};
        return Read{Read::Data, std::move(buffer)};
    }

    // Exactly `count` bytes, kept across calls; none when they do not come in time.
    std::optional<Bytes> read_exact(size_t count, DWORD timeout_ms = 5000) {
        const ULONGLONG deadline = GetTickCount64() + timeout_ms;
        while (pending_.size() < count) {
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) return std::nullopt;
            Read r = read_some(static_cast<DWORD>(deadline - now));
            if (r.state != Read::Data) return std::nullopt;
            pending_.insert(pending_.end(), r.bytes.begin(), r.bytes.end());
        }
        Bytes out(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
        return out;
    }

    // True when the server closes its end within the time, with no bytes arriving before.
    bool sees_close(DWORD timeout_ms = 5000) {
        if (!pending_.empty()) return false;
        return read_some(timeout_ms).state == Read::Closed;
    }

    // True when nothing arrives for `quiet_ms`.
    bool stays_quiet(DWORD quiet_ms) { return pending_.empty() && read_some(quiet_ms).state == Read::TimedOut; }

private:
    explicit Client(file_handle pipe)
        : pipe_(std::move(pipe)),
          read_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          write_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    static Read failure(DWORD code) {
        if (code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED) return Read{Read::Closed, {}};
        return Read{Read::Failed, {}, code};
    }

    file_handle pipe_;
    kernel_handle read_event_;  // a read and a write may run at once, from two threads
    kernel_handle write_event_;
    Bytes pending_;
};

}  // namespace pipe_test
