/*
 * Parses, prints and orders semantic versions. parse peels off the build part at the first '+',
 * then the pre-release part at the first '-' of what remains, and reads the rest as exactly three
 * dot-separated numbers. Each check returns an empty string when the text is fine, or the reason,
 * which parse wraps into one error naming the whole text. parse_version_file first trims Unicode
 * white space at both ends, decoding UTF-8 by hand. compare orders versions by precedence, numeric
 * identifiers by value, and ignores build identifiers.
 */
#include "semver.h"

#include <optional>

#include "debug_form.h"

namespace semver {
namespace {

// ASCII digits only, independent of locale.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// True for an empty string; callers rule out empty parts before relying on it.
bool all_digits(std::string_view s) {
    for (char c : s)
        if (!is_digit(c)) return false;
    return true;
}

// Always returns at least one part: "" gives {""}, "1..2" gives {"1", "", "2"}, and a trailing dot
// adds an empty last part; callers treat empty parts as errors.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    for (;;) {
        const size_t dot = s.find('.');
        parts.push_back(s.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        s.remove_prefix(dot + 1);
    }
}

// Empty when valid, otherwise why not.
std::string number_problem(std::string_view s, uint64_t& out) {
    if (s.empty()) return "empty number";
    if (!all_digits(s)) return "invalid character in number " + debug_quote(s);
    // "0" alone is allowed; "01" is refused.
    if (s.size() > 1 && s[0] == '0') return "leading zero in number " + debug_quote(s);
    out = 0;
    for (char c : s) {
        const uint64_t d = static_cast<uint64_t>(c - '0');
        // Checked before multiplying: with out = 1844674407370955161, d = 5 passes since
        // (UINT64_MAX - 5) / 10 equals out, giving 18446744073709551615, while d = 6 gives
        // 1844674407370955160 < out and is refused.
        if (out > (UINT64_MAX - d) / 10) return "number too large: " + std::string(s);
        out = out * 10 + d;
    }
    return {};
}

// parse passes false for build identifiers, which may keep leading zeros, and true for pre-release
// ones. Identifiers are appended as they pass, so on failure out holds a partial list, which parse
// discards with v.
std::string identifiers_problem(std::string_view s, bool numeric_without_leading_zero,
                                std::vector<std::string>& out) {
    for (std::string_view id : split_dots(s)) {
        if (id.empty()) return "empty identifier";
        for (char c : id)
            if (!is_identifier_char(c)) return "invalid character in identifier " + debug_quote(id);
        // Only an all-digit identifier counts as a number: "0a" keeps its zero, "007" is refused.
        if (numeric_without_leading_zero && id.size() > 1 && id[0] == '0' && all_digits(id))
            return "leading zero in identifier " + debug_quote(id);
        out.emplace_back(id);
    }
    return {};
}

// Decodes one well-formed UTF-8 sequence of up to three bytes, enough for every white space
// character; longer or malformed sequences are not white space.
std::optional<char32_t> decode_at(std::string_view s, size_t i, size_t& len) {
    // The caller guarantees i < s.size().
    const auto b0 = static_cast<uint8_t>(s[i]);
    if (b0 < 0x80) {
        len = 1;
        return b0;
    }
    auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<uint8_t>(s[i + k]) & 0xC0) == 0x80; };
    auto bits = [&](size_t k) { return static_cast<char32_t>(static_cast<uint8_t>(s[i + k]) & 0x3F); };
    if ((b0 & 0xE0) == 0xC0 && cont(1)) {
        len = 2;
        const char32_t cp = (char32_t{b0 & 0x1Fu} << 6) | bits(1);
        // Below 0x80 the two-byte form is overlong: C1 81 would give 0x41; it yields nothing,
        // which stops trimming.
        return cp >= 0x80 ? std::optional(cp) : std::nullopt;
    }
    if ((b0 & 0xF0) == 0xE0 && cont(1) && cont(2)) {
        len = 3;
        // For example E3 80 80 gives (3 << 12) | (0 << 6) | 0 = 0x3000, which is white space.
        const char32_t cp = (char32_t{b0 & 0x0Fu} << 12) | (bits(1) << 6) | bits(2);
        return cp >= 0x800 ? std::optional(cp) : std::nullopt;
    }
    return std::nullopt;
}

bool is_white_space(char32_t c) {
    // The Unicode White_Space property, code point by code point.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view s) {
    size_t len = 0;
    while (!s.empty()) {
        // A byte that starts no well-formed sequence of up to three bytes ends the trim, so it
        // stays at the front.
        auto c = decode_at(s, 0, len);
        if (!c || !is_white_space(*c)) break;
        s.remove_prefix(len);
    }
    while (!s.empty()) {
        // Steps back over at most two continuation bytes: for a text ending E3 80 80, start lands
        // on E3, three bytes before the end.
        size_t start = s.size() - 1;
        while (start > 0 && s.size() - start < 3 && (static_cast<uint8_t>(s[start]) & 0xC0) == 0x80) --start;
        auto c = decode_at(s, start, len);
        // start + len must reach the end exactly; otherwise the tail bytes are not one complete
        // character and trimming stops.
        if (!c || start + len != s.size() || !is_white_space(*c)) break;
        s.remove_suffix(len);
    }
    return s;
}

// Precedence of one pre-release identifier: numbers by value, any number below any alphanumeric,
// alphanumerics in byte order.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    const bool an = all_digits(a), bn = all_digits(b);
    if (an && bn) {
        // Without leading zeros a longer number is a larger one, at any size.
        if (a.size() != b.size()) return a.size() <=> b.size();
        // Equal lengths: digit strings then compare like text, so "12" < "19"; "9" < "10" was
        // already settled by length.
        return a.compare(b) <=> 0;
    }
    if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

}  // namespace

Result<SemVer> parse(std::string_view text) {
    auto invalid = [&](const std::string& why) { return fail("invalid semantic version " + debug_quote(text) + ": " + why); };
    SemVer v;
    std::string_view rest = text;
    // '+' is searched first, so a '-' inside build metadata, as in 1.0.0+a-b, stays in the build
    // part.
    if (const size_t plus = rest.find('+'); plus != std::string_view::npos) {
        if (auto why = identifiers_problem(rest.substr(plus + 1), false, v.build); !why.empty()) return invalid(why);
        rest = rest.substr(0, plus);
    }
    // The first '-' starts the pre-release; later ones, as in 1.0.0-x-y, belong to its
    // identifiers.
    if (const size_t dash = rest.find('-'); dash != std::string_view::npos) {
        if (auto why = identifiers_problem(rest.substr(dash + 1), true, v.pre); !why.empty()) return invalid(why);
        rest = rest.substr(0, dash);
    }
    const auto core = split_dots(rest);
    if (core.size() != 3) return invalid("expected MAJOR.MINOR.PATCH");
    uint64_t* fields[3] = {&v.major, &v.minor, &v.patch};
    for (size_t i = 0; i < 3; ++i)
        if (auto why = number_problem(core[i], *fields[i]); !why.empty()) return invalid(why);
    return v;
}

Result<SemVer> parse_version_file(std::string_view body) { return parse(trim_white_space(body)); }

// For a version from parse this gives back the parsed text, since numbers carry no leading zeros
// and identifiers are kept as written.
std::string to_string(const SemVer& v) {
    std::string out = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
    auto append = [&out](char lead, const std::vector<std::string>& ids) {
        for (size_t i = 0; i < ids.size(); ++i) {
            out += i == 0 ? lead : '.';
            out += ids[i];
        }
    };
    append('-', v.pre);
    append('+', v.build);
    return out;
}

// Build identifiers play no part, so two versions that operator== calls different can compare
// equal here.
std::strong_ordering compare(const SemVer& a, const SemVer& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // A release ranks above its pre-releases.
    if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    // Identifiers compare pairwise; when one list runs out with all equal, the shorter ranks
    // lower: 1.0.0-alpha < 1.0.0-alpha.1.
    for (size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i)
        if (auto c = compare_identifier(a.pre[i], b.pre[i]); c != 0) return c;
    return a.pre.size() <=> b.pre.size();
}

}  // namespace semver
