#pragma once
// The messages that cross the pipe between the daemon and the GUI, and their framing.
// The wire form is the Protocol Buffers encoding of proto/ipc.proto; each frame is one
// length-delimited Ipc. Pure functions only: no state, no threads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error.h"

namespace ipc {

// The daemon's pipe, in the local pipe namespace: \\.\pipe\glidewarp_sock
inline constexpr const char* kPipeName = "glidewarp_sock";

struct IpcClientHello {
    bool operator==(const IpcClientHello&) const = default;
};

struct IpcServerHello {
    bool operator==(const IpcServerHello&) const = default;
};

struct IpcPing {
    int64_t id = 0;
    bool operator==(const IpcPing&) const = default;
};

struct IpcPong {
    int64_t id = 0;
    bool operator==(const IpcPong&) const = default;
};

struct IpcActiveProfileChanged {
    std::string id;
    bool operator==(const IpcActiveProfileChanged&) const = default;
};

struct IpcUpdateAvailable {
    std::optional<std::string> version;
    bool operator==(const IpcUpdateAvailable&) const = default;
};

struct IpcSetHwnd {
    uint64_t value = 0;
    bool operator==(const IpcSetHwnd&) const = default;
};

// Alternative i is the member with field number i + 1: ClientHello, ServerHello, Ping, Pong,
// ActiveProfileChanged, UpdateAvailable, SetHwnd.
using Message = std::variant<IpcClientHello, IpcServerHello, IpcPing, IpcPong, IpcActiveProfileChanged,
                             IpcUpdateAvailable, IpcSetHwnd>;

// "Ping", "SetHwnd", ...: the member's name.
std::string_view member_name(const Message& message);

struct Ipc {
    std::optional<Message> message;
    bool operator==(const Ipc&) const = default;
};

// The most one read takes from the pipe, at either end.
inline constexpr size_t kPipeReadSize = 8192;

// The largest body length a frame may declare. Real messages are tens of bytes; the bound
// keeps a peer from making the other side buffer whatever it sends. A receive buffer fed
// through take_frame never holds more than this, its length prefix and one read.
inline constexpr size_t kMaxFrameSize = 64 * 1024;

// The complete frame: the body's length as a varint, then the body. One exact allocation.
std::vector<uint8_t> encode_frame(const Ipc& ipc);

// Results of take_frame.
struct NeedMore {
    bool operator==(const NeedMore&) const = default;
};
struct Frame {
    Ipc ipc;
    bool operator==(const Frame&) const = default;
};
struct Error {
    // message(): "failed to decode Protobuf message: ...", or "frame too large: ..." when the
    // length prefix declares more than kMaxFrameSize (or cannot be read in 10 bytes).
    ::Error report;
};
using Taken = std::variant<NeedMore, Frame, Error>;

// Cuts at most one frame off the front of `buffer`. NeedMore leaves the buffer as it was;
// a complete frame is removed whether it decodes (Frame) or not (Error). A frame too large
// is refused as soon as its prefix is there and the whole buffer is dropped: the stream
// cannot be followed past it, and the caller ends the connection.
Taken take_frame(std::vector<uint8_t>& buffer);

// The forms in which messages appear in log fields: Ping(IpcPing { id: 5 }).
std::string text_form(const IpcClientHello&);
std::string text_form(const IpcServerHello&);
std::string text_form(const IpcPing&);
std::string text_form(const IpcPong&);
std::string text_form(const IpcActiveProfileChanged&);
std::string text_form(const IpcUpdateAvailable&);
std::string text_form(const IpcSetHwnd&);
std::string text_form(const Message& message);
std::string text_form(const Ipc& ipc);

}  // namespace ipc
