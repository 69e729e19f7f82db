/*
 * Checks the ulid library's 16-byte identifiers: the fixed 26-character text form, the byte layout
 * that from_parts builds, and that generate stamps the current millisecond with fresh random bits.
 * The helpers read values back without going through the library. time_of takes the first six
 * bytes big-endian as milliseconds. from_text parses text by repeated multiply-by-32, so a
 * generated id must survive a round trip through to_text.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "ulid.h"

namespace {

constexpr std::string_view kCrockford = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// Milliseconds since the system clock's epoch, the same scale time_of reads, so the generate test
// can bracket the stamp between two readings.
uint64_t now_ms() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
}

// The time sits in the first six bytes, most significant first; bytes 01 02 03 04 05 06 read as
// 0x010203040506.
uint64_t time_of(const ulid::Ulid& id) {
    uint64_t ms = 0;
    for (size_t i = 0; i < 6; ++i) ms = (ms << 8) | id[i];
    return ms;
}

// The text read back as a 130-bit number whose two top bits must be zero.
ulid::Ulid from_text(const std::string& text) {
    ulid::Ulid id{};
    for (char c : text) {
        // find gives the digit's value 0..31; any character outside the alphabet, lowercase
        // letters included, gives npos and fails the expectation.
        const size_t digit = kCrockford.find(c);
        EXPECT_NE(digit, std::string_view::npos) << text;
        int carry = static_cast<int>(digit);
        // Multiplies the whole 16-byte number by 32 and adds the digit, walking from the last byte
        // upward so each byte's overflow above 8 bits carries into the next more significant byte.
        for (size_t i = id.size(); i-- > 0;) {
            const int v = id[i] * 32 + carry;
            id[i] = static_cast<uint8_t>(v & 0xFF);
            carry = v >> 8;
        }
        // A carry out of byte 0 means the text exceeds 128 bits; 26 digits hold 130 bits, so the
        // first digit may be at most 7.
        EXPECT_EQ(carry, 0) << text;
    }
    return id;
}

TEST(Ulid, TextFormOfKnownValues) {
    EXPECT_EQ(ulid::to_text(ulid::from_parts(1469918176385, {})), "01ARYZ6S410000000000000000");
    EXPECT_EQ(ulid::to_text(ulid::Ulid{}), "00000000000000000000000000");
    ulid::Ulid max;
    max.fill(0xFF);
    // With all bits set, the first digit carries only the 3 bits left over after 25 full 5-bit
    // digits (3 + 25 * 5 = 128), hence 7.
    EXPECT_EQ(ulid::to_text(max), "7ZZZZZZZZZZZZZZZZZZZZZZZZZ");
    const ulid::Ulid mixed{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                           0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(ulid::to_text(mixed), "014D2PF2DBSQQG28T5CY4TQKFF");
}

TEST(Ulid, FromPartsPutsTheTimeFirstMostSignificantByteFirst) {
    // The time is wider than 48 bits; only its low six bytes 01..06 reach the id, and the top
    // 0xFFFF is dropped.
    const ulid::Ulid id = ulid::from_parts(0xFFFF'0102'0304'0506, {0xA0, 1, 2, 3, 4, 5, 6, 7, 8, 0xA9});
    EXPECT_EQ(id, (ulid::Ulid{1, 2, 3, 4, 5, 6, 0xA0, 1, 2, 3, 4, 5, 6, 7, 8, 0xA9}));
    EXPECT_EQ(ulid::to_bytes(id), std::string("\x01\x02\x03\x04\x05\x06\xA0\x01\x02\x03\x04\x05\x06\x07\x08\xA9", 16));
}

TEST(Ulid, NewOneCarriesTheCurrentTimeAndFreshRandomBits) {
    const uint64_t before = now_ms();
    const ulid::Ulid a = ulid::generate();
    const ulid::Ulid b = ulid::generate();
    const uint64_t after = now_ms();
    // Each bound is checked against only the id that must meet it, since b may fall in a later
    // millisecond than a.
    EXPECT_GE(time_of(a), before);
    EXPECT_LE(time_of(b), after);
    EXPECT_NE(a, b);
    // The ten bytes after the time must differ, so the random part is not reused even when both
    // ids share a millisecond.
    EXPECT_FALSE(std::equal(a.begin() + 6, a.end(), b.begin() + 6));

    const std::string text = ulid::to_text(a);
    ASSERT_EQ(text.size(), 26u);
    EXPECT_EQ(from_text(text), a);
    EXPECT_EQ(ulid::to_bytes(a).size(), 16u);
}

}  // namespace
