#pragma once
// ULIDs: a 48-bit Unix time in milliseconds followed by 80 random bits. They identify the
// installation in the usage statistics and name new profiles.
#include <array>
#include <cstdint>
#include <string>

namespace ulid {

// Binary form, most significant byte first.
using Ulid = std::array<uint8_t, 16>;

// Now, with random bits from the system's cryptographic generator.
Ulid generate();

// Only the low 48 bits of `unix_ms` are kept.
Ulid from_parts(uint64_t unix_ms, const std::array<uint8_t, 10>& random);

// 26 characters of Crockford's base32 (upper case), the first holding the top 3 bits.
std::string to_text(const Ulid& id);

// The binary form as a byte string, as stored in `stats::Stats::client_id`.
std::string to_bytes(const Ulid& id);

}  // namespace ulid
