// The YAML text of the configuration, written by hand: the schema is small and fixed, and
// libyaml's emitter escapes every character outside the Basic Multilingual Plane, while
// window titles with emoji are common trigger values.
//
// Each string takes the plainest style that reads back unchanged: plain wherever YAML
// allows it, single quotes for text a reader would take for a number, boolean or null or
// that cannot begin a plain scalar, a literal block for text with line breaks, and double
// quotes with escapes for characters that only they can carry. The rules follow libyaml's
// own analysis, so that its reader takes every string back as written.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "cfg.h"
#include "utf.h"

namespace cfg {
namespace {

// ---------------------------------------------------------------- plain scalars that are no strings

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_digit_or_underscore(char c) { return is_digit(c) || c == '_'; }
bool is_hex_or_underscore(char c) {
    return is_digit_or_underscore(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_binary_or_underscore(char c) { return c == '0' || c == '1' || c == '_'; }
bool is_octal(char c) { return c >= '0' && c <= '7'; }

// The position after the run of characters from `at` on that satisfy `pred`.
template <class Pred>
size_t skip(std::string_view s, size_t at, Pred pred) {
    while (at < s.size() && pred(s[at])) ++at;
    return at;
}

// `prefix` followed by at least one character, all of them satisfying `pred`.
template <class Pred>
bool prefixed(std::string_view s, std::string_view prefix, Pred pred) {
    return s.size() > prefix.size() && s.starts_with(prefix) && skip(s, prefix.size(), pred) == s.size();
}

// Decimal integers and floats, underscores allowed as YAML 1.1 does:
// (\.[0-9]+|[0-9][0-9_]*(\.[0-9_]*)?)([eE][-+]?[0-9]+)?
bool is_decimal(std::string_view s) {
    size_t i = 0;
    if (s.starts_with('.')) {
        i = skip(s, 1, is_digit);
        if (i == 1) return false;
    } else if (!s.empty() && is_digit(s[0])) {
        i = skip(s, 1, is_digit_or_underscore);
        if (i < s.size() && s[i] == '.') i = skip(s, i + 1, is_digit_or_underscore);
    } else {
        return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
        const size_t digits = skip(s, i, is_digit);
        if (digits == i) return false;
        i = digits;
    }
    return i == s.size();
}

// YAML 1.1's base 60: [1-9][0-9_]*(:[0-5]?[0-9])+(\.[0-9_]*)?
bool is_sexagesimal(std::string_view s) {
    if (s.empty() || s[0] < '1' || s[0] > '9') return false;
    size_t i = skip(s, 1, is_digit_or_underscore);
    bool groups = false;
    while (i < s.size() && s[i] == ':') {
        const size_t end = skip(s, i + 1, is_digit);
        const size_t digits = end - (i + 1);
        if (digits != 1 && !(digits == 2 && s[i + 1] <= '5')) return false;
        i = end;
        groups = true;
    }
    if (i < s.size() && s[i] == '.') i = skip(s, i + 1, is_digit_or_underscore);
    return groups && i == s.size();
}

// True when a YAML reader (1.1 or 1.2) would resolve the plain scalar to something other than
// a string. A scanner without backtracking: the text can be as long as the user makes it.
bool resolves_to_non_string(std::string_view s) {
    static constexpr std::array<std::string_view, 29> kWords{
        "",     "~",    "null", "Null",  "NULL",  "y",     "Y",   "yes", "Yes", "YES",
        "n",    "N",    "no",   "No",    "NO",    "true",  "True", "TRUE", "false", "False",
        "FALSE", "on",  "On",   "ON",    "off",   "Off",   "OFF", "<<",  "="};
    for (std::string_view w : kWords)
        if (s == w) return true;
    if (prefixed(s, "0o", is_octal) || s == ".nan" || s == ".NaN" || s == ".NAN") return true;
    std::string_view body = s;
    if (body.starts_with('-') || body.starts_with('+')) body.remove_prefix(1);
    return body == ".inf" || body == ".Inf" || body == ".INF" || prefixed(body, "0x", is_hex_or_underscore) ||
           prefixed(body, "0b", is_binary_or_underscore) || is_sexagesimal(body) || is_decimal(body);
}

// ---------------------------------------------------------------- choosing a string's style

bool is_break(char32_t c) { return c == '\n' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029; }

// What YAML text may hold as it is: libyaml's printable set, with the planes beyond the
// Basic Multilingual Plane added. The tab is left out, as libyaml does.
bool is_printable(char32_t c) {
    return c == '\n' || (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD && c != 0xFEFF) || (c >= 0x10000 && c <= 0x10FFFF);
}

// An indicator that would end or change a plain scalar in block context.
bool has_block_indicator(const std::u32string& u) {
    if (u.starts_with(U"---") || u.starts_with(U"...")) return true;
    auto blank_after = [&](size_t i) { return i + 1 == u.size() || u[i + 1] == ' '; };
    if (std::u32string_view(U"#,[]{}&*!|>'\"%@`").find(u[0]) != std::u32string_view::npos) return true;
    if ((u[0] == '?' || u[0] == ':' || u[0] == '-') && blank_after(0)) return true;
    for (size_t i = 1; i < u.size(); ++i) {
        if (u[i] == ':' && blank_after(i)) return true;
        if (u[i] == '#' && u[i - 1] == ' ') return true;
    }
    return false;
}

enum class Style { Plain, SingleQuoted, Literal, DoubleQuoted };

Style style_of(std::string_view s, const std::u32string& u) {
    bool newline = false;
    for (size_t i = 0; i < u.size(); ++i) {
        // A literal block would turn other breaks into line feeds.
        if (!is_printable(u[i]) || u[i] == 0x2028 || u[i] == 0x2029) return Style::DoubleQuoted;
        if (u[i] == '\n') {
            newline = true;
            // A space before a break would be lost to editors that trim lines.
            if (i > 0 && u[i - 1] == ' ') return Style::DoubleQuoted;
        }
    }
    if (newline) return u.back() == ' ' ? Style::DoubleQuoted : Style::Literal;
    if (resolves_to_non_string(s) || u.front() == ' ' || u.back() == ' ' || has_block_indicator(u))
        return Style::SingleQuoted;
    return Style::Plain;
}

// ---------------------------------------------------------------- writing a string

void write_single_quoted(std::string& out, std::string_view s) {
    out += '\'';
    for (char c : s) {
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
}

void write_double_quoted(std::string& out, const std::u32string& u) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '"';
    for (char32_t c : u) {
        if (is_printable(c) && !is_break(c) && c != '"' && c != '\\') {
            utf::append_utf8(out, c);
            continue;
        }
        out += '\\';
        switch (c) {
            case 0x00: out += '0'; break;
            case 0x07: out += 'a'; break;
            case 0x08: out += 'b'; break;
            case 0x09: out += 't'; break;
            case 0x0A: out += 'n'; break;
            case 0x0B: out += 'v'; break;
            case 0x0C: out += 'f'; break;
            case 0x0D: out += 'r'; break;
            case 0x1B: out += 'e'; break;
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case 0x85: out += 'N'; break;
            case 0x2028: out += 'L'; break;
            case 0x2029: out += 'P'; break;
            default: {
                const int digits = c <= 0xFF ? 2 : c <= 0xFFFF ? 4 : 8;
                out += digits == 2 ? 'x' : digits == 4 ? 'u' : 'U';
                for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
            }
        }
    }
    out += '"';
}

// `indent` is that of the mapping holding the value; the block's lines go two further in.
void write_literal(std::string& out, std::string_view s, int indent) {
    out += '|';
    if (s.front() == ' ' || s.front() == '\n') out += '2';  // the first line's own indentation
    const bool ends_with_break = s.back() == '\n';
    if (!ends_with_break) out += '-';
    else if (s.size() == 1 || s[s.size() - 2] == '\n') out += '+';  // keep every final break
    out += '\n';
    const std::string margin(static_cast<size_t>(indent) + 2, ' ');
    for (size_t at = 0; at < s.size();) {
        const size_t end = std::min(s.find('\n', at), s.size());
        if (end > at) out.append(margin).append(s.substr(at, end - at));
        out += '\n';
        at = end + 1;
    }
    out.pop_back();  // the line end after the value ends the last line
}

// ---------------------------------------------------------------- the document

class Writer {
public:
    std::string out;
    bool ok = true;

    // "key: " at `indent`, or after "- " when `item` starts a sequence element.
    void key(int indent, const char* name, bool item = false) {
        if (item) out.append(static_cast<size_t>(indent - 2), ' ').append("- ");
        else out.append(static_cast<size_t>(indent), ' ');
        out.append(name).append(":");
    }

    void word(int indent, const char* name, std::string_view value) {
        key(indent, name);
        out.append(" ").append(value).append("\n");
    }

    void boolean(int indent, const char* name, bool value) { word(indent, name, value ? "true" : "false"); }

    void string(int indent, const char* name, std::string_view s, bool item = false) {
        key(indent, name, item);
        out += ' ';
        auto u = utf::to_utf32(s);
        if (!u) {
            ok = false;
            return;
        }
        switch (style_of(s, *u)) {
            case Style::Plain: out += s; break;
            case Style::SingleQuoted: write_single_quoted(out, s); break;
            case Style::DoubleQuoted: write_double_quoted(out, *u); break;
            case Style::Literal: write_literal(out, s, indent); break;
        }
        out += '\n';
    }

    void profile(const Profile& p) {
        string(2, "id", p.id, true);
        string(2, "name", p.name);
        string(2, "file", p.file);
        key(2, "triggers");
        out += p.triggers.empty() ? " []\n" : "\n";
        for (const ProfileTrigger& t : p.triggers) {
            key(4, "kind", true);
            out.append(" ").append(name_of(t.kind)).append("\n");
            string(4, "value", t.value);
        }
    }
};

}  // namespace

Result<std::string> to_yaml(const Config& c) {
    Writer w;
    w.word(0, "version", std::to_string(c.version));
    w.boolean(0, "disable_when_glidewarp_gui_is", c.disable_when_glidewarp_gui_is);
    w.word(0, "disable_when_glidewarp_gui_is_kind", name_of(c.disable_when_glidewarp_gui_is_kind));
    w.string(0, "rawaccel_dir", c.rawaccel_dir);
    w.key(0, "profiles");
    w.out += c.profiles.empty() ? " []\n" : "\n";
    for (const Profile& p : c.profiles) w.profile(p);
    w.string(0, "default_profile_file", c.default_profile_file);
    w.boolean(0, "start_minimized", c.start_minimized);
    w.word(0, "turn_baseline", std::to_string(c.turn_baseline));
    w.boolean(0, "experimental", c.experimental);
    w.boolean(0, "sens_matcher_crosshair", c.sens_matcher_crosshair);
    if (!w.ok) return fail("a string is not valid UTF-8");
    return std::move(w.out);
}

}  // namespace cfg
