// Inputs for fuzz_take_frame: valid frames (whole, concatenated, mutated), hand-made protobuf
// with every wire type and deep groups, and plain random bytes.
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

void put_varint(Bytes& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
}

// Fields of any number and wire type, with members nested inside and groups nested deep.
void random_fields(Rng& rng, Bytes& out, int depth) {
    const size_t count = rng.below(5);
    for (size_t i = 0; i < count; ++i) {
        const uint64_t tag = rng.one_in(4) ? random_number(rng) & 0x1FFFFFFF : 1 + rng.below(10);
        const uint64_t wire_type = rng.one_in(10) ? rng.below(8) : rng.below(6);
        put_varint(out, (tag << 3) | wire_type);
        switch (wire_type) {
            case 0: put_varint(out, random_number(rng)); break;
            case 1: for (int k = 0; k < 8; ++k) out.push_back(static_cast<uint8_t>(rng.next())); break;
            case 5: for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(rng.next())); break;
            case 2: {
                Bytes inner;
                if (depth < 3 && rng.one_in(2)) {
                    random_fields(rng, inner, depth + 1);
                } else {
                    const std::string text = random_text(rng);
                    inner.assign(text.begin(), text.end());
                }
                put_varint(out, inner.size());
                out.insert(out.end(), inner.begin(), inner.end());
                break;
            }
            case 3: {
                const size_t nest = rng.one_in(8) ? 90 + rng.below(20) : 1 + rng.below(3);
                for (size_t k = 0; k < nest; ++k) put_varint(out, (tag << 3) | 3);
                if (rng.one_in(2)) random_fields(rng, out, 3);
                for (size_t k = 0; k < nest; ++k) put_varint(out, (tag << 3) | 4);
                break;
            }
            default: break;  // EndGroup alone, or an invalid wire type
        }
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

void mutate_frame(Rng& rng, Bytes& data) {
    static constexpr uint8_t interesting[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x08, 0x0A, 0x0B,
                                              0x0C, 0x1A, 0x3A, 0x4B, 0x4C, 0x0E, 0x0F};
    mutate(rng, data, interesting);
}

}  // namespace

Bytes input(Rng& rng) {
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
           std::to_string(t.errors) + " errors";
}

}  // namespace fuzz
