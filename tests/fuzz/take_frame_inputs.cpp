// Drives LLVMFuzzerTestOneInput without libFuzzer: a seeded stream of inputs built from valid
// frames (whole, concatenated, mutated), hand-made protobuf with every wire type and deep
// groups, and plain random bytes. Input i depends only on the seed and i, so a run replays.
//
//   fuzz_take_frame [--seconds S] [--iterations N] [--seed X]   run until either limit
//   fuzz_take_frame --hex "02 1A 00"                              replay one reported input
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ipc.h"
#include "take_frame_target.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Rng {
    uint64_t state;
    uint64_t next() {  // splitmix64
        uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    size_t below(size_t n) { return static_cast<size_t>(next() % n); }
    bool one_in(size_t n) { return below(n) == 0; }
};

uint64_t random_number(Rng& rng) {
    static constexpr uint64_t interesting[] = {0, 1, 127, 128, 300, 16383, 16384, 0xFFFFFFFFULL,
                                               0x7FFFFFFFFFFFFFFFULL, 0x8000000000000000ULL,
                                               std::numeric_limits<uint64_t>::max()};
    if (rng.one_in(2)) return interesting[rng.below(std::size(interesting))];
    return rng.next() >> rng.below(64);
}

std::string random_text(Rng& rng) {
    static constexpr const char* pieces[] = {"a", "Default", "3.5.0", "\"", "\\", "\n", "\xC3\xA9", "\xE2\x9C\x93",
                                             "\xF0\x9F\x98\x80", "\xFF", "\xC0\xAF", "\xED\xA0\x80", "\x00"};
    std::string text;
    const size_t n = rng.one_in(8) ? rng.below(300) : rng.below(6);
    for (size_t i = 0; i < n; ++i) {
        if (rng.one_in(3)) {
            text += static_cast<char>(rng.next());
        } else {
            const char* piece = pieces[rng.below(std::size(pieces))];
            text += *piece ? std::string(piece) : std::string(1, '\0');
        }
    }
    return text;
}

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

Bytes random_bytes(Rng& rng) {
    Bytes out(rng.below(64));
    for (auto& b : out) b = static_cast<uint8_t>(rng.next());
    return out;
}

void mutate(Rng& rng, Bytes& data) {
    static constexpr uint8_t interesting[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x08, 0x0A, 0x0B,
                                              0x0C, 0x1A, 0x3A, 0x4B, 0x4C, 0x0E, 0x0F};
    const size_t edits = 1 + rng.below(4);
    for (size_t e = 0; e < edits; ++e) {
        const size_t at = data.empty() ? 0 : rng.below(data.size());
        switch (rng.below(6)) {
            case 0: if (!data.empty()) data[at] ^= static_cast<uint8_t>(1u << rng.below(8)); break;
            case 1: if (!data.empty()) data[at] = interesting[rng.below(std::size(interesting))]; break;
            case 2: data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(rng.next())); break;
            case 3: if (!data.empty()) data.erase(data.begin() + static_cast<std::ptrdiff_t>(at)); break;
            case 4: data.resize(at); break;
            default: {
                const size_t n = data.empty() ? 0 : rng.below(data.size() - at + 1);
                const Bytes piece(data.begin() + static_cast<std::ptrdiff_t>(at),
                                  data.begin() + static_cast<std::ptrdiff_t>(at + n));
                data.insert(data.begin() + static_cast<std::ptrdiff_t>(rng.below(data.size() + 1)), piece.begin(),
                            piece.end());
            }
        }
    }
}

Bytes input_number(uint64_t seed, uint64_t i) {
    Rng rng{seed ^ (i * 0xD1B54A32D192ED03ULL)};
    Bytes data;
    switch (rng.below(6)) {
        case 0: data = valid_frames(rng); break;
        case 1: data = valid_frames(rng); mutate(rng, data); break;
        case 2: data = hand_made_frame(rng); break;
        case 3: data = hand_made_frame(rng); mutate(rng, data); break;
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

Bytes parse_hex(const char* text) {
    Bytes out;
    unsigned byte = 0;
    int n = 0;
    while (std::sscanf(text, " %2x%n", &byte, &n) == 1) {
        out.push_back(static_cast<uint8_t>(byte));
        text += n;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 20;
    uint64_t iterations = std::numeric_limits<uint64_t>::max();
    uint64_t seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--seconds") seconds = std::strtod(argv[i + 1], nullptr);
        else if (flag == "--iterations") iterations = std::strtoull(argv[i + 1], nullptr, 10);
        else if (flag == "--seed") seed = std::strtoull(argv[i + 1], nullptr, 10);
        else if (flag == "--hex") {
            const Bytes data = parse_hex(argv[i + 1]);
            return LLVMFuzzerTestOneInput(data.data(), data.size());
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }

    const auto start = std::chrono::steady_clock::now();
    const auto budget = std::chrono::duration<double>(seconds);
    uint64_t done = 0;
    for (; done < iterations; ++done) {
        if (done % 256 == 0 && std::chrono::steady_clock::now() - start > budget) break;
        const Bytes data = input_number(seed, done);
        LLVMFuzzerTestOneInput(data.data(), data.size());
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const TakeFrameTally& t = take_frame_tally();
    std::printf("fuzz_take_frame: %llu inputs in %.1f s (seed %llu): %llu frames (%llu without member), %llu errors\n",
                static_cast<unsigned long long>(done), elapsed, static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(t.frames), static_cast<unsigned long long>(t.frames_without_member),
                static_cast<unsigned long long>(t.errors));
    return 0;
}
