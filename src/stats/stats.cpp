/*
 * Reads and writes the stats file meta.bin in the config folder as a hand-built Protocol Buffers
 * message. encode writes the known fields in field-number order and leaves out zero values. decode
 * walks the input key by key through Reader, storing known fields and skipping unknown ones,
 * including nested groups up to a fixed depth. decode_file adds checks on the decoded values. load
 * reads at most kMaxFileSize bytes before decoding, and save replaces the file in one step.
 */
#include "stats/stats.h"

#include <bit>
#include <cmath>
#include <optional>

#include "cfg.h"
#include "os.h"

namespace stats {
namespace {

enum WireType : uint8_t { Varint = 0, Fixed64 = 1, LengthDelimited = 2, StartGroup = 3, EndGroup = 4, Fixed32 = 5 };

// Unknown fields may hold groups inside groups; a hostile file must not exhaust the stack.
constexpr int kMaxGroupDepth = 100;

// A daemon writes about 100 bytes; the rest leaves room for fields a later version adds.
constexpr size_t kMaxFileSize = 4096;

// Seven bits per byte, low group first, with the high bit set on every byte but the last: 300
// becomes 0xAC 0x02.
void put_varint(std::string& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

// The key is field << 3 | type: field 4 with Fixed64 gives 0x21.
void put_key(std::string& out, uint32_t field, WireType type) { put_varint(out, (uint64_t{field} << 3) | type); }

void put_uint(std::string& out, uint32_t field, uint64_t v) {
    // Zero values are left out, so a default Stats encodes to an empty string.
    if (v == 0) return;
    put_key(out, field, Varint);
    put_varint(out, v);
}

std::unexpected<Error> decode_error(std::string what) { return fail("failed to decode Protobuf message: " + what); }

struct Reader {
    std::string_view rest;

    Result<uint64_t> varint() {
        uint64_t v = 0;
        // Nine bytes carry 63 bits, so a tenth byte may add only bit 63.
        for (int i = 0; i < 10; ++i) {
            if (rest.empty()) return decode_error("buffer underflow");
            const auto byte = static_cast<uint8_t>(rest.front());
            rest.remove_prefix(1);
            // The tenth byte holds only the 64th bit.
            if (i == 9 && byte > 1) return decode_error("invalid varint");
            v |= uint64_t{byte & 0x7Fu} << (7 * i);
            if (byte < 0x80) return v;
        }
        return decode_error("invalid varint");
    }

    Result<std::string_view> take(uint64_t n) {
        // The 64-bit length is compared before it is narrowed to size_t, so a huge declared length
        // cannot wrap into a small one.
        if (n > rest.size()) return decode_error("buffer underflow");
        std::string_view got = rest.substr(0, static_cast<size_t>(n));
        rest.remove_prefix(static_cast<size_t>(n));
        return got;
    }

    Result<double> fixed64_double() {
        auto bytes = take(8);
        if (!bytes) return std::unexpected(bytes.error());
        uint64_t bits = 0;
        // The bytes are little-endian and are assembled from the last one down, so the result does
        // not depend on the host's byte order.
        for (int i = 7; i >= 0; --i) bits = (bits << 8) | static_cast<uint8_t>((*bytes)[static_cast<size_t>(i)]);
        return std::bit_cast<double>(bits);
    }
};

struct Key {
    uint32_t field;
    WireType type;
};

Result<Key> read_key(Reader& r) {
    auto k = r.varint();
    if (!k) return std::unexpected(k.error());
    // A key must fit in 32 bits, which leaves field numbers up to 2^29 - 1.
    if (*k > UINT32_MAX) return decode_error("invalid key value: " + std::to_string(*k));
    const auto type = static_cast<uint8_t>(*k & 7);
    // Wire types 6 and 7 are undefined.
    if (type > Fixed32) return decode_error("invalid wire type value: " + std::to_string(type));
    const auto field = static_cast<uint32_t>(*k >> 3);
    if (field == 0) return decode_error("invalid tag value: 0");
    return Key{field, static_cast<WireType>(type)};
}

// depth counts how deeply groups are nested; the walk refuses at kMaxGroupDepth instead of
// recursing further.
Status skip_field(Reader& r, Key key, int depth) {
    switch (key.type) {
    case Varint:
        if (auto v = r.varint(); !v) return fail(v.error());
        return {};
    case Fixed64:
        if (auto b = r.take(8); !b) return fail(b.error());
        return {};
    case Fixed32:
        if (auto b = r.take(4); !b) return fail(b.error());
        return {};
    case LengthDelimited: {
        auto n = r.varint();
        if (!n) return fail(n.error());
        if (auto b = r.take(*n); !b) return fail(b.error());
        return {};
    }
    case StartGroup:
        if (depth >= kMaxGroupDepth) return decode_error("recursion limit reached");
        for (;;) {
            // A group must close with its own EndGroup key, so running out of bytes first is an
            // underflow.
            if (r.rest.empty()) return decode_error("buffer underflow");
            auto inner = read_key(r);
            if (!inner) return fail(inner.error());
            if (inner->type == EndGroup) {
                // A group opened with field 5 must close with an EndGroup for field 5.
                if (inner->field != key.field) return decode_error("unexpected end group tag");
                return {};
            }
            if (auto s = skip_field(r, *inner, depth + 1); !s) return s;
        }
    // An EndGroup met outside any group falls through to the error below.
    case EndGroup:
        break;
    }
    return decode_error("unexpected end group tag");
}

Status expect(Key key, WireType wanted) {
    if (key.type == wanted) return {};
    // For example "invalid wire type: 2 (expected 0)".
    return decode_error("invalid wire type: " + std::to_string(key.type) + " (expected " + std::to_string(wanted) + ")");
}

Status read_uint(Reader& r, Key key, uint64_t& into) {
    if (auto s = expect(key, Varint); !s) return s;
    auto v = r.varint();
    if (!v) return fail(v.error());
    into = *v;
    return {};
}

Status read_field(Reader& r, Key key, Stats& s) {
    switch (key.field) {
    case 1: {
        uint64_t v = 0;
        if (auto st = read_uint(r, key, v); !st) return st;
        // For example 2^32 + 1 decodes as version 1.
        s.version = static_cast<uint32_t>(v);  // a uint32 keeps the low 32 bits, as protobuf does
        return {};
    }
    case 2: {
        if (auto st = expect(key, LengthDelimited); !st) return st;
        auto n = r.varint();
        if (!n) return fail(n.error());
        auto bytes = r.take(*n);
        if (!bytes) return fail(bytes.error());
        // A repeated field overwrites the earlier one, so the last occurrence wins, as it does for
        // every known field here.
        s.client_id.assign(*bytes);
        return {};
    }
    case 3: return read_uint(r, key, s.boot_count);
    case 4: {
        if (auto st = expect(key, Fixed64); !st) return st;
        auto d = r.fixed64_double();
        if (!d) return fail(d.error());
        s.total_running_time_sec = *d;
        return {};
    }
    case 5: return read_uint(r, key, s.profile_count);
    case 6: return read_uint(r, key, s.trigger_count);
    case 7: return read_uint(r, key, s.trigger_window_title_count);
    case 8: return read_uint(r, key, s.trigger_binary_path_count);
    case 9: return read_uint(r, key, s.trigger_binary_name_count);
    case 10: return read_uint(r, key, s.profile_switch_count);
    // Unknown fields are checked and passed over but not kept, so saving a loaded Stats leaves
    // them out.
    default: return skip_field(r, key, 0);
    }
}

}  // namespace

std::string encode(const Stats& s) {
    std::string out;
    put_uint(out, 1, s.version);
    if (!s.client_id.empty()) {
        put_key(out, 2, LengthDelimited);
        put_varint(out, s.client_id.size());
        out += s.client_id;
    }
    put_uint(out, 3, s.boot_count);
    // NaN is unequal to 0.0 and therefore written; -0.0 equals it and is not.
    if (s.total_running_time_sec != 0.0) {
        put_key(out, 4, Fixed64);
        uint64_t bits = std::bit_cast<uint64_t>(s.total_running_time_sec);
        // Low byte first, the same order fixed64_double reads.
        for (int i = 0; i < 8; ++i, bits >>= 8) out.push_back(static_cast<char>(bits & 0xFF));
    }
    put_uint(out, 5, s.profile_count);
    put_uint(out, 6, s.trigger_count);
    put_uint(out, 7, s.trigger_window_title_count);
    put_uint(out, 8, s.trigger_binary_path_count);
    put_uint(out, 9, s.trigger_binary_name_count);
    put_uint(out, 10, s.profile_switch_count);
    return out;
}

Result<Stats> decode(std::string_view bytes) {
    Stats s;
    Reader r{bytes};
    // The loop ends only at the exact end of the input, so a field cut short fails with a buffer
    // underflow.
    while (!r.rest.empty()) {
        auto key = read_key(r);
        if (!key) return std::unexpected(key.error());
        if (auto st = read_field(r, *key, s); !st) return std::unexpected(st.error());
    }
    return s;
}

Result<Stats> decode_file(std::string_view bytes) {
    auto s = decode(bytes);
    if (!s) return s;
    // client_id must be absent or exactly 16 bytes: a 15-byte id fails with "client_id of 15
    // bytes, expected 16".
    if (!s->client_id.empty() && s->client_id.size() != 16)
        return fail("client_id of " + std::to_string(s->client_id.size()) + " bytes, expected 16");
    // Rejects NaN and the infinities, which the decoder itself lets through.
    if (!std::isfinite(s->total_running_time_sec)) return fail("total_running_time_sec is not finite");
    return s;
}

std::filesystem::path file_path() { return cfg::config_dir() / "meta.bin"; }

Result<Stats> load() {
    // With the limit, read_file keeps at most 4096 bytes and reports TooLarge for anything longer.
    auto bytes = os::read_file(file_path(), kMaxFileSize);
    if (!bytes && bytes.error().stage == os::ReadFileError::Stage::TooLarge)
        return fail("meta.bin is larger than " + std::to_string(kMaxFileSize) + " bytes");
    // A failure to open or read, including a missing file, reaches the caller only as the system's
    // text.
    if (!bytes) return fail(bytes.error().io.text);
    return decode_file(*bytes);
}

Status save(const Stats& stats) {
    // Only the failure's io text is returned, whether creating the temporary or writing and
    // replacing failed.
    if (auto r = os::write_file_atomically(file_path(), encode(stats)); !r) return fail(r.error().io.text);
    return {};
}

}  // namespace stats
