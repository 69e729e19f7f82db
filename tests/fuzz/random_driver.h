#pragma once
// A seeded random driver for libFuzzer entry points (clang 14 cannot compile the core library,
// so libFuzzer itself is not used). Input i depends only on the seed and i, so a run replays.
// Each fuzz program links random_driver.cpp, which holds main():
//
//   fuzz_NAME [--seconds S] [--iterations N] [--seed X]   run until either limit
//   fuzz_NAME --hex "02 1A 00"                              replay one reported input
//
// and defines the three functions at the end of this file.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace fuzz {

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

// Edge values of unsigned 64-bit numbers half of the time, any other number otherwise.
uint64_t random_number(Rng& rng);

// Short texts, now and then long ones, from pieces that trouble decoders: quotes, backslashes,
// line breaks, multi-byte UTF-8, invalid UTF-8, NUL.
std::string random_text(Rng& rng);

void put_varint(Bytes& out, uint64_t v);

// Protocol Buffers fields of any number (mostly 1 to 10) and wire type, with members nested
// inside and groups nested deep.
void random_fields(Rng& rng, Bytes& out, int depth);

// Up to 63 random bytes.
Bytes random_bytes(Rng& rng);

// One to four edits: flipped bits, bytes set to one of `interesting`, bytes inserted or removed,
// a cut, a piece copied elsewhere.
void mutate(Rng& rng, Bytes& data, std::span<const uint8_t> interesting);

// Reports a broken rule with the input in the form that --hex replays, and aborts.
[[noreturn]] void broken(std::span<const uint8_t> input, const char* rule);

// ---- Supplied by the fuzz program

// The generated input for one iteration.
Bytes input(Rng& rng);
// What the target saw so far, for the closing line ("12 frames, 3 errors").
std::string tally();

}  // namespace fuzz

// The libFuzzer entry point: aborts on any broken rule.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
