#pragma once
// One pipe client's connection as the daemon serves it: what it makes of the bytes it reads
// and of the frames queued for it, and how it ends. The pipe itself and the wait on
// "queue or pipe" belong to the platform (IpcStream); the decisions here are portable.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "error.h"
#include "ipc.h"
#include "platform.h"

inline constexpr size_t kIpcReadBufferSize = ipc::kPipeReadSize;

// What the connection's wait produced.
struct QueuedFrame {
    Frame frame;  // to be written to the pipe
};
struct BytesRead {
    std::span<const uint8_t> bytes;  // not empty; valid until the next wait
};
struct ReadEof {};
struct ReadFailed {
    std::string err;
};
// The event loop closed the connection (IpcConnectionHandle::close).
struct ClosedByServer {};
using IpcStreamEvent = std::variant<QueuedFrame, BytesRead, ReadEof, ReadFailed, ClosedByServer>;

// The error with which a connection closed by the event loop ends.
inline constexpr const char* kClosedByServer = "connection closed by the server";

class IpcStream {
public:
    virtual ~IpcStream() = default;
    // Waits for whichever comes first, a frame in the connection's queue or the outcome of a
    // read of up to kIpcReadBufferSize bytes; when both are ready the choice is random.
    virtual IpcStreamEvent next() = 0;
    // The whole frame, or the error that ends the connection (kClosedByServer when the
    // event loop closes it meanwhile).
    virtual Status write_all(const Frame& frame) = 0;
};

struct IpcSession {
    uint64_t client_id = 0;
    std::vector<uint8_t> pending;  // received bytes not yet cut into frames
};

// Appends the bytes and cuts frames off `pending` until it needs more. A frame that does not
// decode, or one too large to take, ends the connection with the returned error.
Status on_bytes_read(IpcSession& session, std::span<const uint8_t> bytes);

// Serves the connection until it ends, then logs the end and tells the event loop with
// IpcDisconnect. Runs on the connection's own thread.
void serve_ipc_connection(uint64_t client_id, IpcStream& stream);
