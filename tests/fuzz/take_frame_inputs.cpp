// Inputs for fuzz_take_frame: valid frames (whole, concatenated, mutated), hand-made protobuf
// with every wire type and deep groups, frames at and next to the size bound, and plain
// random bytes.
#include <iterator>
#include <string>

#include "ipc.h"
#include "random_driver.h"
#include "take_frame_target.h"

namespace fuzz {
namespace {

ipc::Ipc random_ipc(Rng& rng) {
    switch (rng.below(8)) {
        case 0: return {};
        case 1: return {ipc::IpcClientHello{}};
        case 2: return {ipc::IpcServerHello{}};
        case 3: return {ipc::IpcPing{static_cast<int64_t>(random_number(rng))}};
        case 4: return {ipc::IpcPong{static_cast<int64_t>(random_number(rng))}};
        case 5: return {ipc::IpcActiveProfileChanged{random_text(rng)}};
        case 6:
            if (rng.one_in(3)) return {ipc::IpcUpdateAvailable{}};
            return {ipc::IpcUpdateAvailable{random_text(rng)}};
        default: return {ipc::IpcSetHwnd{random_number(rng)}};
    }
}

Bytes valid_frames(Rng& rng) {
    Bytes out;
    const size_t n = 1 + rng.below(4);
    for (size_t i = 0; i < n; ++i) {
        const Bytes frame = ipc::encode_frame(random_ipc(rng));
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

Bytes hand_made_frame(Rng& rng) {
    Bytes body;
    random_fields(rng, body, 0);
    Bytes out;
    put_varint(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A frame whose declared length is at or next to the bound, with as many bytes as it
// declares (a valid message or noise), perhaps cut short.
Bytes frame_near_the_bound(Rng& rng) {
    const size_t declared = ipc::kMaxFrameSize - 1 + rng.below(3);
    Bytes out;
    if (rng.one_in(2)) {
        out = ipc::encode_frame(ipc::Ipc{ipc::IpcActiveProfileChanged{std::string(declared - 8, 'x')}});
    } else {
        put_varint(out, declared);
        out.resize(out.size() + declared, static_cast<uint8_t>(rng.next()));
    }
    if (rng.one_in(2)) out.resize(rng.below(out.size()));
    return out;
}

void mutate_frame(Rng& rng, Bytes& data) {
    static constexpr uint8_t interesting[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x08, 0x0A, 0x0B,
                                              0x0C, 0x1A, 0x3A, 0x4B, 0x4C, 0x0E, 0x0F};
    mutate(rng, data, interesting);
}

}  // namespace

Bytes input(Rng& rng) {
    if (rng.one_in(256)) return frame_near_the_bound(rng);
    Bytes data;
    switch (rng.below(6)) {
        case 0: data = valid_frames(rng); break;
        case 1: data = valid_frames(rng); mutate_frame(rng, data); break;
        case 2: data = hand_made_frame(rng); break;
        case 3: data = hand_made_frame(rng); mutate_frame(rng, data); break;
        case 4: {  // a frame without member between others
            data = valid_frames(rng);
            data.push_back(0x00);
            const Bytes more = hand_made_frame(rng);
            data.insert(data.end(), more.begin(), more.end());
            break;
        }
        default: data = random_bytes(rng); break;
    }
    return data;
}

std::string tally() {
    const TakeFrameTally& t = take_frame_tally();
    return std::to_string(t.frames) + " frames (" + std::to_string(t.frames_without_member) + " without member), " +
           std::to_string(t.errors) + " errors (" + std::to_string(t.too_large) + " frames too large)";
}

}  // namespace fuzz
