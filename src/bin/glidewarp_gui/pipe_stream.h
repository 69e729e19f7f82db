#pragma once
// One connection of the GUI's pipe client as the platform serves it: the wait on "pipe read,
// send queue or one-second tick", and the writes. The decisions about them are portable
// (pipe_client.h).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "error.h"
#include "ipc.h"

inline constexpr size_t kPipeReadBufferSize = ipc::kPipeReadSize;

// An item of ipc_send_channel: an encoded frame to write, or the end marker that the UI
// offers on exit.
struct EndMarker {
    bool operator==(const EndMarker&) const = default;
};
using IpcSendItem = std::variant<std::vector<uint8_t>, EndMarker>;

struct PipeBytes {
    std::span<const uint8_t> bytes;  // 1 to kPipeReadBufferSize bytes, valid until the next wait
};
struct PipeEof {};
struct PipeReadFailed {
    std::string err;  // the stream reads no more after this
};
struct PipeSend {
    IpcSendItem item;
};
struct PipeTick {};
using PipeEvent = std::variant<PipeBytes, PipeEof, PipeReadFailed, PipeSend, PipeTick>;

class PipeStream {
public:
    virtual ~PipeStream() = default;
    // Waits for whichever comes first; when several are ready, the check starts at a random
    // source. The first tick comes at once.
    virtual PipeEvent next() = 0;
    // The whole frame, or the error that ends the connection.
    virtual Status write_all(std::span<const uint8_t> bytes) = 0;
};
