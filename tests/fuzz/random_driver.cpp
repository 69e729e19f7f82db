/*
 * Generates random inputs for the fuzz targets and runs them. random_number and random_text mix
 * boundary values or fixed pieces with raw random bits. random_fields writes protobuf-style wire
 * data (a varint key of tag and wire type, then a payload) and recurses for nested messages and
 * groups. mutate applies byte edits to any input. main either runs the target once on bytes given
 * with --hex, or runs it repeatedly with an Rng derived from the seed and the iteration index
 * until the time or iteration budget ends, then prints the target's tally. When a rule breaks,
 * broken prints the input as hex in the form that --hex reads back.
 */
#include "random_driver.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <limits>

namespace fuzz {

uint64_t random_number(Rng& rng) {
    // 127/128 and 16383/16384 sit on either side of the one-, two- and three-byte varint
    // boundaries; the rest are the 32-bit maximum, the signed 64-bit limits and the unsigned
    // maximum.
    static constexpr uint64_t interesting[] = {0, 1, 127, 128, 300, 16383, 16384, 0xFFFFFFFFULL,
                                               0x7FFFFFFFFFFFFFFFULL, 0x8000000000000000ULL,
                                               std::numeric_limits<uint64_t>::max()};
    if (rng.one_in(2)) return interesting[rng.below(std::size(interesting))];
    // Shifting right by 0 to 63 bits spreads the magnitudes: a shift of 60 leaves only 4 bits, so
    // the value is 0 to 15.
    return rng.next() >> rng.below(64);
}

std::string random_text(Rng& rng) {
    static constexpr const char* pieces[] = {"a", "Default", "3.5.0", "\"", "\\", "\n", "\xC3\xA9", "\xE2\x9C\x93",
                                             "\xF0\x9F\x98\x80", "\xFF", "\xC0\xAF", "\xED\xA0\x80", "\x00"};
    std::string text;
    // One time in eight the text is long, up to 299 pieces; otherwise it has at most 5.
    const size_t n = rng.one_in(8) ? rng.below(300) : rng.below(6);
    for (size_t i = 0; i < n; ++i) {
        if (rng.one_in(3)) {
            // Appends an arbitrary single byte, the low 8 bits of next().
            text += static_cast<char>(rng.next());
        } else {
            const char* piece = pieces[rng.below(std::size(pieces))];
            // The "\x00" piece reads as an empty C string, so its zero byte is appended
            // explicitly; std::string(piece) would add nothing.
            text += *piece ? std::string(piece) : std::string(1, '\0');
        }
    }
    return text;
}

// Writes a base-128 varint, low 7 bits first, with the high bit set on every byte but the last.
// For 300 (0x12C) the bytes are 0xAC, then 300 >> 7 = 2 gives 0x02.
void put_varint(Bytes& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
}

void random_fields(Rng& rng, Bytes& out, int depth) {
    const size_t count = rng.below(5);
    for (size_t i = 0; i < count; ++i) {
        // Masking to 29 bits keeps tag << 3 within 32 bits; three times in four the tag is a small
        // one from 1 to 10.
        const uint64_t tag = rng.one_in(4) ? random_number(rng) & 0x1FFFFFFF : 1 + rng.below(10);
        // Wire types 6 and 7 are invalid and occur only one time in ten.
        const uint64_t wire_type = rng.one_in(10) ? rng.below(8) : rng.below(6);
        put_varint(out, (tag << 3) | wire_type);
        switch (wire_type) {
            case 0: put_varint(out, random_number(rng)); break;
            case 1: for (int k = 0; k < 8; ++k) out.push_back(static_cast<uint8_t>(rng.next())); break;
            case 5: for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(rng.next())); break;
            case 2: {
                Bytes inner;
                // Nested messages are written only below depth 3; past that, a length-delimited
                // field holds text.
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
                // Opens nest StartGroup keys (wire type 3) with the same tag and closes them with
                // as many EndGroup keys (wire type 4). One time in eight the depth is 90 to 109.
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

Bytes random_bytes(Rng& rng) {
    // Between 0 and 63 fully random bytes.
    Bytes out(rng.below(64));
    for (auto& b : out) b = static_cast<uint8_t>(rng.next());
    return out;
}

void mutate(Rng& rng, Bytes& data, std::span<const uint8_t> interesting) {
    const size_t edits = 1 + rng.below(4);
    for (size_t e = 0; e < edits; ++e) {
        // On empty data the position is 0, which insert and resize still accept.
        const size_t at = data.empty() ? 0 : rng.below(data.size());
        switch (rng.below(6)) {
            case 0: if (!data.empty()) data[at] ^= static_cast<uint8_t>(1u << rng.below(8)); break;
            case 1: if (!data.empty()) data[at] = interesting[rng.below(interesting.size())]; break;
            case 2: data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(rng.next())); break;
            case 3: if (!data.empty()) data.erase(data.begin() + static_cast<std::ptrdiff_t>(at)); break;
            // Truncates at the position; on empty data this leaves it empty.
            case 4: data.resize(at); break;
            default: {
                // Copies n bytes starting at the position, where n is at most the bytes left, into
                // a separate buffer first, because inserting into data can invalidate iterators
                // into it. The copy then goes in at a random position.
                const size_t n = data.empty() ? 0 : rng.below(data.size() - at + 1);
                const Bytes piece(data.begin() + static_cast<std::ptrdiff_t>(at),
                                  data.begin() + static_cast<std::ptrdiff_t>(at + n));
                data.insert(data.begin() + static_cast<std::ptrdiff_t>(rng.below(data.size() + 1)), piece.begin(),
                            piece.end());
            }
        }
    }
}

// Prints the broken rule and each input byte as two hex digits, then aborts so that the run ends
// as a crash.
void broken(std::span<const uint8_t> input, const char* rule) {
    std::fprintf(stderr, "broken rule: %s\ninput (%zu bytes):", rule, input.size());
    for (const uint8_t b : input) std::fprintf(stderr, " %02X", b);
    std::fprintf(stderr, "\n");
    std::abort();
}

}  // namespace fuzz

namespace {

fuzz::Bytes parse_hex(const char* text) {
    fuzz::Bytes out;
    unsigned byte = 0;
    int n = 0;
    // %2x reads at most two hex digits, and %n records how many characters were consumed,
    // including leading spaces. So "AB CD" and "ABCD" both give 0xAB then 0xCD. Parsing stops at
    // the first character that is not hex.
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
    // Flags come in pairs; a final flag with no value after it is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--seconds") seconds = std::strtod(argv[i + 1], nullptr);
        else if (flag == "--iterations") iterations = std::strtoull(argv[i + 1], nullptr, 10);
        else if (flag == "--seed") seed = std::strtoull(argv[i + 1], nullptr, 10);
        else if (flag == "--hex") {
            const fuzz::Bytes data = parse_hex(argv[i + 1]);
            // Runs the single input and returns the target's result right away, so flags after
            // --hex are never read.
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
        // The clock is read only every 256 inputs, so a run can go up to 255 inputs past its time
        // budget.
        if (done % 256 == 0 && std::chrono::steady_clock::now() - start > budget) break;
        // Each input depends only on the seed and its index, so the same seed replays the same
        // sequence of inputs.
        fuzz::Rng rng{seed ^ (done * 0xD1B54A32D192ED03ULL)};
        const fuzz::Bytes data = fuzz::input(rng);
        LLVMFuzzerTestOneInput(data.data(), data.size());
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %llu inputs in %.1f s (seed %llu): %s\n",
                std::filesystem::path(argv[0]).filename().string().c_str(), static_cast<unsigned long long>(done),
                elapsed, static_cast<unsigned long long>(seed), fuzz::tally().c_str());
    return 0;
}
