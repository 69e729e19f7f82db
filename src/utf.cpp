/*
 * Converts between UTF-8, UTF-16 and UTF-32 and checks UTF-8, all built on one strict decoder that
 * returns a code point's length, or zero for anything invalid. to_utf32, is_valid_utf8 and
 * Utf8Check stop at the first zero, while to_utf16 and from_utf16 put U+FFFD in place of bad
 * input. Utf8Check keeps a cut-off character in pending_ and a sticky broken_ flag between calls,
 * so pieces must be fed in order.
 */
#include "utf.h"

#include <algorithm>

namespace utf {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `i`; returns its length, or 0 when the sequence is invalid.
size_t decode_utf8(std::string_view s, size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    size_t len;
    char32_t min;
    // The lead byte fixes the length and gives the first payload bits; min is the smallest code
    // point that length may carry. A continuation byte (0x80–0xBF) or 0xF8 and above as a lead
    // byte reaches the final else and is rejected.
    if (b0 < 0x80) { cp = b0; return 1; }
    if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
    else return 0;
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below min 0x80), values past U+10FFFF and
    // surrogate code points.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

void append_utf8(std::string& out, char32_t cp) {
    // The length is chosen by range alone and the value is not checked, so callers pass a valid
    // code point; U+20AC is below 0x10000 and becomes E2 82 AC.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::optional<std::u32string> to_utf32(std::string_view bytes) {
    std::u32string out;
    char32_t cp;
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = decode_utf8(bytes, i, cp);
        if (n == 0) return std::nullopt;
        out += cp;
        i += n;
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    char32_t cp;
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = decode_utf8(bytes, i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

bool Utf8Check::feed(std::string_view bytes) {
    if (broken_) return false;
    char32_t cp;
    size_t i = 0;
    if (!pending_.empty()) {
        // A character is at most four bytes long.
        const std::string joined = pending_ + std::string(bytes.substr(0, 4 - pending_.size()));
        const size_t n = decode_utf8(joined, 0, cp);
        // Under four bytes means the new piece ran out before the character could be judged, so
        // the bytes wait for the next piece instead of failing now.
        if (n == 0 && joined.size() < 4) {
            pending_ = joined;
            return true;
        }
        if (n == 0) {
            broken_ = true;
            return false;
        }
        // Skips the new bytes the completed character used: with E2 pending and a piece starting
        // 82 AC, n is 3 and scanning resumes at index 2.
        i = n - pending_.size();
        pending_.clear();
    }
    while (i < bytes.size()) {
        const size_t n = decode_utf8(bytes, i, cp);
        // Fewer than four bytes left may be a character cut by the piece's end, so they are kept
        // and judged only once a later piece brings them to four; valid() stays false meanwhile.
        if (n == 0 && bytes.size() - i < 4) {
            pending_ = bytes.substr(i);
            return true;
        }
        if (n == 0) {
            broken_ = true;
            return false;
        }
        i += n;
    }
    return true;
}

std::string from_utf16(const char16_t* units, size_t count) {
    std::string out;
    if (!units) return out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        char32_t u = units[i];
        // A high surrogate followed by a low one joins into one code point: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = kReplacement;
        }
        append_utf8(out, u);
    }
    return out;
}

std::string from_utf16(std::u16string_view units) { return from_utf16(units.data(), units.size()); }

std::u16string to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    char32_t cp;
    for (size_t i = 0; i < text.size();) {
        size_t n = decode_utf8(text, i, cp);
        // Only the failing byte is replaced and skipped, so the next byte is decoded afresh and
        // each byte where decoding fails yields one U+FFFD.
        if (n == 0) { cp = kReplacement; n = 1; }
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

}  // namespace utf
