/*
 * Turns `Ipc` values into length-prefixed Protocol Buffers frames and takes frames back out of a
 * growing receive buffer, plus text forms for logs. Encoding sizes the chosen member with
 * `body_size` first, then `put_body` writes into a vector of exactly that size. Decoding runs from
 * `take_frame` through `decode_length_delimited` and `merge_message`, then a table of per-member
 * mergers indexed by tag, to each type's `merge_field`. Unknown fields are skipped. Failures
 * collect (type, field) pairs as they unwind, so the report names where decoding stopped.
 */
#include "ipc.h"

#include <array>
#include <expected>
#include <utility>

#include "debug_form.h"
#include "utf.h"

namespace ipc {
namespace {

// ---- Encoding ----

size_t varint_len(uint64_t v) {
    // Counts 7-bit groups: 0 and 127 take 1 byte, 300 takes 2, and UINT64_MAX takes 10.
    size_t n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

// Base-128, low group first, with the high bit set on every byte but the last: 300 becomes 0xAC
// 0x02. The caller must have room for varint_len(v) bytes.
uint8_t* put_varint(uint8_t* p, uint64_t v) {
    while (v >= 0x80) {
        *p++ = static_cast<uint8_t>(v | 0x80);
        v >>= 7;
    }
    *p++ = static_cast<uint8_t>(v);
    return p;
}

// A key is (tag << 3) | wire type; every member message here has only field 1, so 0x08 is (1 << 3)
// | 0 and 0x0A is (1 << 3) | 2.
constexpr uint8_t kVarintKey = 0x08;     // field 1, varint
constexpr uint8_t kDelimitedKey = 0x0A;  // field 1, length-delimited

// Proto3 leaves fields at their default value off the wire; `version` has explicit presence.
size_t int_field_size(uint64_t v) { return v == 0 ? 0 : 1 + varint_len(v); }
// One key byte, the length varint, then the bytes: "abc" takes 1 + 1 + 3 = 5.
size_t text_field_size(size_t n) { return 1 + varint_len(n) + n; }

// The hello messages have no fields, so their bodies are empty.
size_t body_size(const IpcClientHello&) { return 0; }
size_t body_size(const IpcServerHello&) { return 0; }
// The int64 id is reinterpreted as unsigned, so a negative id takes a full 10-byte varint: an id
// of -1 needs 1 + 10 = 11 bytes.
size_t body_size(const IpcPing& m) { return int_field_size(static_cast<uint64_t>(m.id)); }
size_t body_size(const IpcPong& m) { return int_field_size(static_cast<uint64_t>(m.id)); }
// An empty id is the default and stays off the wire; on decoding, an absent field leaves the id
// empty, so both cases read back alike.
size_t body_size(const IpcActiveProfileChanged& m) { return m.id.empty() ? 0 : text_field_size(m.id.size()); }
// A present but empty version still costs 2 bytes (key and zero length), and that keeps it present
// after decoding.
size_t body_size(const IpcUpdateAvailable& m) { return m.version ? text_field_size(m.version->size()) : 0; }
size_t body_size(const IpcSetHwnd& m) { return int_field_size(m.value); }

// Must match int_field_size: zero writes nothing.
uint8_t* put_int_field(uint8_t* p, uint64_t v) {
    if (v == 0) return p;
    *p++ = kVarintKey;
    return put_varint(p, v);
}

uint8_t* put_text_field(uint8_t* p, std::string_view text) {
    *p++ = kDelimitedKey;
    p = put_varint(p, text.size());
    // The bytes are copied as they are; the length written is the byte count, not a character
    // count.
    for (char c : text) *p++ = static_cast<uint8_t>(c);
    return p;
}

// Each put_body must write exactly body_size bytes, since encode_frame sizes the frame from
// body_size and never checks the end pointer.
uint8_t* put_body(uint8_t* p, const IpcClientHello&) { return p; }
uint8_t* put_body(uint8_t* p, const IpcServerHello&) { return p; }
uint8_t* put_body(uint8_t* p, const IpcPing& m) { return put_int_field(p, static_cast<uint64_t>(m.id)); }
uint8_t* put_body(uint8_t* p, const IpcPong& m) { return put_int_field(p, static_cast<uint64_t>(m.id)); }
uint8_t* put_body(uint8_t* p, const IpcActiveProfileChanged& m) { return m.id.empty() ? p : put_text_field(p, m.id); }
uint8_t* put_body(uint8_t* p, const IpcUpdateAvailable& m) { return m.version ? put_text_field(p, *m.version) : p; }
uint8_t* put_body(uint8_t* p, const IpcSetHwnd& m) { return put_int_field(p, m.value); }

// ---- Decoding (standard Protocol Buffers rules) ----

enum class WireType : uint8_t { Varint, SixtyFourBit, LengthDelimited, StartGroup, EndGroup, ThirtyTwoBit };

// Indexes by enum value; callers pass only wire types that read_key has limited to 0..5, or fixed
// constants.
std::string_view wire_type_name(WireType t) {
    static constexpr std::array<std::string_view, 6> names = {"Varint",   "SixtyFourBit", "LengthDelimited",
                                                              "StartGroup", "EndGroup",   "ThirtyTwoBit"};
    return names[static_cast<size_t>(t)];
}

struct DecodeError {
    // in_context appends as the error travels outward, so a failing IpcPing id reads "IpcPing.id:
    // Ipc.message: invalid wire type: ...".
    std::vector<std::pair<std::string_view, std::string_view>> stack;  // (type, field), innermost first
    std::string description;

    std::string text() const {
        std::string out = "failed to decode Protobuf message: ";
        for (const auto& [type, field] : stack) {
            out.append(type).append(".").append(field).append(": ");
        }
        return out + description;
    }
};

using Decoded = std::expected<void, DecodeError>;

std::unexpected<DecodeError> decode_fail(std::string description) {
    return std::unexpected(DecodeError{{}, std::move(description)});
}

Decoded in_context(Decoded result, std::string_view type, std::string_view field) {
    // Only failures gain a stack entry; success passes through unchanged.
    if (!result) result.error().stack.emplace_back(type, field);
    return result;
}

// Reads run against the whole frame, not the enclosing message's extent: a field may read past
// its message's end, which the message then reports as "delimited length exceeded".
struct Reader {
    const uint8_t* pos;
    const uint8_t* end;
    size_t remaining() const { return static_cast<size_t>(end - pos); }
};

// Ten bytes of 7 bits give 70 bits, the fewest that cover 64.
constexpr size_t kMaxVarintLen = 10;

// At most 10 bytes; the tenth may only hold the 64th bit.
std::optional<uint64_t> read_varint(Reader& r) {
    // Empty result both when the input ends inside the varint and when it is too long; take_frame
    // tells the two apart by the buffer's size.
    uint64_t value = 0;
    for (size_t i = 0; i < kMaxVarintLen && r.pos != r.end; ++i) {
        const uint8_t byte = *r.pos++;
        value |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
        if (byte < 0x80) {
            // The tenth byte is shifted by 63, so any value above 1 would overflow 64 bits.
            if (i == 9 && byte > 1) return std::nullopt;
            return value;
        }
    }
    return std::nullopt;
}

std::expected<uint64_t, DecodeError> varint(Reader& r) {
    if (auto v = read_varint(r)) return *v;
    return decode_fail("invalid varint");
}

struct Key {
    uint32_t tag;
    WireType wire_type;
};

std::expected<Key, DecodeError> read_key(Reader& r) {
    auto key = varint(r);
    if (!key) return std::unexpected(std::move(key.error()));
    // Keys are limited to 32 bits, so the tag is at most 29 bits.
    if (*key > 0xFFFFFFFFu) return decode_fail("invalid key value: " + std::to_string(*key));
    const uint64_t wire_type = *key & 0x07;
    // Only the six wire types 0..5 exist; 6 and 7 are rejected.
    if (wire_type > 5) return decode_fail("invalid wire type value: " + std::to_string(wire_type));
    // For example, 0x1A gives tag 3 and wire type 2 (LengthDelimited).
    const auto tag = static_cast<uint32_t>(*key >> 3);
    if (tag == 0) return decode_fail("invalid tag value: 0");
    return Key{tag, static_cast<WireType>(wire_type)};
}

Decoded expect_wire_type(WireType expected, WireType actual) {
    if (expected == actual) return {};
    return decode_fail("invalid wire type: " + std::string(wire_type_name(actual)) + " (expected " +
                       std::string(wire_type_name(expected)) + ")");
}

Decoded advance(Reader& r, uint64_t len) {
    // The check is against the whole frame's end, not the enclosing message's.
    if (len > r.remaining()) return decode_fail("buffer underflow");
    r.pos += len;
    return {};
}

// `depth` counts the nesting levels still allowed; it runs out at 0.
Decoded skip_field(WireType wire_type, uint32_t tag, Reader& r, int depth) {
    if (depth == 0) return decode_fail("recursion limit reached");
    switch (wire_type) {
        case WireType::Varint: {
            auto v = varint(r);
            return v ? Decoded{} : std::unexpected(std::move(v.error()));
        }
        case WireType::SixtyFourBit: return advance(r, 8);
        case WireType::ThirtyTwoBit: return advance(r, 4);
        case WireType::LengthDelimited: {
            auto len = varint(r);
            if (!len) return std::unexpected(std::move(len.error()));
            return advance(r, *len);
        }
        // Skips nested fields until an EndGroup with the same tag; each nested group uses one more
        // depth level, so deeply nested groups hit the recursion limit.
        case WireType::StartGroup:
            for (;;) {
                auto key = read_key(r);
                if (!key) return std::unexpected(std::move(key.error()));
                if (key->wire_type == WireType::EndGroup) {
                    if (key->tag != tag) return decode_fail("unexpected end group tag");
                    return {};
                }
                if (auto s = skip_field(key->wire_type, key->tag, r, depth - 1); !s) return s;
            }
        // An EndGroup with no open group is an error.
        case WireType::EndGroup: return decode_fail("unexpected end group tag");
    }
    // Only reached for a value outside the six wire types, which read_key never returns.
    return {};
}

// A length-delimited message: its length, then fields until exactly that many bytes are used.
template <class MergeField>
Decoded merge_message(WireType wire_type, Reader& r, int depth, MergeField&& merge_field) {
    if (auto s = expect_wire_type(WireType::LengthDelimited, wire_type); !s) return s;
    if (depth == 0) return decode_fail("recursion limit reached");
    auto len = varint(r);
    if (!len) return std::unexpected(std::move(len.error()));
    if (*len > r.remaining()) return decode_fail("buffer underflow");
    const uint8_t* limit = r.pos + *len;
    // A field that runs past the limit stops the loop with pos beyond it. For example, a declared
    // length of 2 holding a 3-byte field ends at limit + 1, and the check below reports it.
    while (r.pos < limit) {
        auto key = read_key(r);
        if (!key) return std::unexpected(std::move(key.error()));
        if (auto s = merge_field(key->tag, key->wire_type, r, depth - 1); !s) return s;
    }
    if (r.pos != limit) return decode_fail("delimited length exceeded");
    return {};
}

// A repeated occurrence overwrites the earlier value, so the last one wins.
Decoded merge_varint(WireType wire_type, Reader& r, uint64_t& out) {
    if (auto s = expect_wire_type(WireType::Varint, wire_type); !s) return s;
    auto v = varint(r);
    if (!v) return std::unexpected(std::move(v.error()));
    out = *v;
    return {};
}

Decoded merge_int64(WireType wire_type, Reader& r, int64_t& out) {
    uint64_t v = 0;
    auto s = merge_varint(wire_type, r, v);
    // The unsigned value is reinterpreted as two's complement, so ten bytes ending in 0x01 give
    // -1; on failure `out` keeps its old value.
    if (s) out = static_cast<int64_t>(v);
    return s;
}

Decoded merge_text(WireType wire_type, Reader& r, std::string& out) {
    if (auto s = expect_wire_type(WireType::LengthDelimited, wire_type); !s) return s;
    auto len = varint(r);
    if (!len) return std::unexpected(std::move(len.error()));
    if (*len > r.remaining()) return decode_fail("buffer underflow");
    std::string_view text(reinterpret_cast<const char*>(r.pos), static_cast<size_t>(*len));
    // The reader moves past the text before it is checked, and `out` changes only if the text is
    // valid UTF-8.
    r.pos += *len;
    if (!utf::is_valid_utf8(text)) return decode_fail("invalid string value: data is not UTF-8 encoded");
    // Assign rather than append, so a repeated text field keeps the last value.
    out.assign(text);
    return {};
}

// Every field is skipped, so unknown fields in a hello are accepted.
Decoded merge_field(IpcClientHello&, uint32_t tag, WireType wt, Reader& r, int depth) {
    return skip_field(wt, tag, r, depth);
}
Decoded merge_field(IpcServerHello&, uint32_t tag, WireType wt, Reader& r, int depth) {
    return skip_field(wt, tag, r, depth);
}
Decoded merge_field(IpcPing& m, uint32_t tag, WireType wt, Reader& r, int depth) {
    // Any tag other than 1 is skipped, whatever its wire type.
    if (tag != 1) return skip_field(wt, tag, r, depth);
    return in_context(merge_int64(wt, r, m.id), "IpcPing", "id");
}
Decoded merge_field(IpcPong& m, uint32_t tag, WireType wt, Reader& r, int depth) {
    if (tag != 1) return skip_field(wt, tag, r, depth);
    return in_context(merge_int64(wt, r, m.id), "IpcPong", "id");
}
Decoded merge_field(IpcActiveProfileChanged& m, uint32_t tag, WireType wt, Reader& r, int depth) {
    if (tag != 1) return skip_field(wt, tag, r, depth);
    return in_context(merge_text(wt, r, m.id), "IpcActiveProfileChanged", "id");
}
Decoded merge_field(IpcUpdateAvailable& m, uint32_t tag, WireType wt, Reader& r, int depth) {
    if (tag != 1) return skip_field(wt, tag, r, depth);
    // A present field makes the version present, even when it is empty.
    if (!m.version) m.version.emplace();
    return in_context(merge_text(wt, r, *m.version), "IpcUpdateAvailable", "version");
}
Decoded merge_field(IpcSetHwnd& m, uint32_t tag, WireType wt, Reader& r, int depth) {
    if (tag != 1) return skip_field(wt, tag, r, depth);
    return in_context(merge_varint(wt, r, m.value), "IpcSetHwnd", "value");
}

// Picks the type's merge_field overload by overload resolution and hands it to merge_message as
// the per-field callback.
template <class M>
Decoded merge_body(M& member, WireType wire_type, Reader& r, int depth) {
    return merge_message(wire_type, r, depth, [&member](uint32_t tag, WireType wt, Reader& rr, int d) {
        return merge_field(member, tag, wt, rr, d);
    });
}

// The same member again merges into the one already set; another member starts fresh and
// replaces it, so the last member field decides.
template <size_t I>
Decoded merge_member(std::optional<Message>& slot, WireType wire_type, Reader& r, int depth) {
    // When the same member comes again, it merges into the stored value instead of starting over.
    if (slot && slot->index() == I) return merge_body(std::get<I>(*slot), wire_type, r, depth);
    std::variant_alternative_t<I, Message> fresh{};
    auto s = merge_body(fresh, wire_type, r, depth);
    // The slot is replaced only on success; on failure the whole decode fails anyway.
    if (s) slot.emplace(std::in_place_index<I>, std::move(fresh));
    return s;
}

using MemberMerger = Decoded (*)(std::optional<Message>&, WireType, Reader&, int);

template <size_t... I>
constexpr std::array<MemberMerger, sizeof...(I)> member_mergers(std::index_sequence<I...>) {
    return {&merge_member<I>...};
}

constexpr size_t kMembers = std::variant_size_v<Message>;
constexpr auto kMemberMergers = member_mergers(std::make_index_sequence<kMembers>{});

// Each merge_message and each nested group passes one less level down; decoding starts with 100
// levels.
constexpr int kRecursionLimit = 100;

std::expected<Ipc, DecodeError> decode_length_delimited(Reader& r) {
    Ipc ipc;
    // The frame's own length prefix is read as the outer message's length, so the Ipc spans the
    // whole frame.
    auto s = merge_message(WireType::LengthDelimited, r, kRecursionLimit,
                           [&ipc](uint32_t tag, WireType wt, Reader& rr, int depth) {
                               // With 7 members, tags 8 and above are skipped as unknown fields.
                               if (tag < 1 || tag > kMembers) return skip_field(wt, tag, rr, depth);
                               return in_context(kMemberMergers[tag - 1](ipc.message, wt, rr, depth), "Ipc",
                                                 "message");
                           });
    if (!s) return std::unexpected(std::move(s.error()));
    return ipc;
}

// ---- Frame extraction ----

Taken too_large(std::vector<uint8_t>& buffer, const std::string& declared) {
    // Empties the buffer, so every byte received after the bad prefix is dropped too.
    buffer = {};
    return Error{::Error::msg("frame too large: declared length " + declared + ", at most " +
                              std::to_string(kMaxFrameSize) + " allowed")};
}

// ---- Text form ----

std::string with_field(std::string_view type, std::string_view field, std::string_view value) {
    std::string out(type);
    out.append(" { ").append(field).append(": ").append(value).append(" }");
    return out;
}

}  // namespace

std::string_view member_name(const Message& message) {
    // The order must follow the Message variant's alternatives, because the name is taken by
    // index.
    static constexpr std::array<std::string_view, kMembers> names = {
        "ClientHello", "ServerHello", "Ping", "Pong", "ActiveProfileChanged", "UpdateAvailable", "SetHwnd"};
    return names[message.index()];
}

// No message gives the one-byte frame 00. Ping{id: 5} gives body_size 2, body_len 1 + 1 + 2 = 4
// and the frame 04 1A 02 08 05.
std::vector<uint8_t> encode_frame(const Ipc& ipc) {
    size_t member_size = 0;
    size_t body_len = 0;
    if (ipc.message) {
        member_size = std::visit([](const auto& m) { return body_size(m); }, *ipc.message);
        body_len = 1 + varint_len(member_size) + member_size;
    }
    std::vector<uint8_t> frame(varint_len(body_len) + body_len);
    uint8_t* p = put_varint(frame.data(), body_len);
    if (ipc.message) {
        *p++ = static_cast<uint8_t>(((ipc.message->index() + 1) << 3) | 2);
        p = put_varint(p, member_size);
        // put_body's end pointer is not needed, since the vector was sized to end exactly there.
        std::visit([p](const auto& m) { put_body(p, m); }, *ipc.message);
    }
    return frame;
}

Taken take_frame(std::vector<uint8_t>& buffer) {
    Reader prefix{buffer.data(), buffer.data() + buffer.size()};
    const auto n = read_varint(prefix);
    // A failed read over 10 or more bytes means an overlong prefix, not a truncated one; with
    // fewer bytes it may still be arriving.
    if (!n && buffer.size() >= kMaxVarintLen) return too_large(buffer, "does not fit in 64 bits");
    if (n && *n > kMaxFrameSize) return too_large(buffer, std::to_string(*n) + " bytes");
    // Any frame needs at least N bytes beyond its prefix, so this is a cheap early check before
    // the exact total.
    if (!n || *n > buffer.size()) return NeedMore{};
    // The frame's end follows from the shortest form of N, whatever form the sender used.
    const size_t total = static_cast<size_t>(*n) + varint_len(*n);
    if (buffer.size() < total) return NeedMore{};

    Reader frame{buffer.data(), buffer.data() + total};
    auto decoded = decode_length_delimited(frame);
    // The frame's bytes are removed even when decoding fails, so the next call starts at the
    // following frame.
    buffer = std::vector<uint8_t>(buffer.begin() + static_cast<std::ptrdiff_t>(total), buffer.end());
    // The decoder's context stack is flattened into one message.
    if (!decoded) return Error{::Error::msg(decoded.error().text())};
    return Frame{std::move(*decoded)};
}

std::string text_form(const IpcClientHello&) { return "IpcClientHello"; }
std::string text_form(const IpcServerHello&) { return "IpcServerHello"; }
// Gives, for example, "IpcPing { id: 5 }".
std::string text_form(const IpcPing& m) { return with_field("IpcPing", "id", std::to_string(m.id)); }
std::string text_form(const IpcPong& m) { return with_field("IpcPong", "id", std::to_string(m.id)); }
std::string text_form(const IpcActiveProfileChanged& m) {
    return with_field("IpcActiveProfileChanged", "id", debug_quote(m.id));
}
std::string text_form(const IpcUpdateAvailable& m) {
    // An absent version reads None; a present one reads Some("...") with debug quoting, even when
    // it is empty.
    return with_field("IpcUpdateAvailable", "version", m.version ? debug_some(debug_quote(*m.version)) : debug_none());
}
std::string text_form(const IpcSetHwnd& m) { return with_field("IpcSetHwnd", "value", std::to_string(m.value)); }

// Prefixes the member name: "Ping(IpcPing { id: 5 })".
std::string text_form(const Message& message) {
    std::string out(member_name(message));
    out += '(';
    out += std::visit([](const auto& m) { return text_form(m); }, message);
    out += ')';
    return out;
}

std::string text_form(const Ipc& ipc) {
    // Gives "Ipc { message: Some(Ping(IpcPing { id: 5 })) }", or "Ipc { message: None }" when no
    // member is set.
    return with_field("Ipc", "message", ipc.message ? debug_some(text_form(*ipc.message)) : debug_none());
}

}  // namespace ipc
