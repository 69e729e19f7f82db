#pragma once
// UTF-8 is the text form everywhere inside; UTF-16 appears only at the Win32 boundary,
// and only through these helpers.
#include <optional>
#include <string>
#include <string_view>

namespace utf {

bool is_valid_utf8(std::string_view bytes);

// Checks UTF-8 that arrives in pieces, where a character may be cut between two pieces.
class Utf8Check {
public:
    // False once the bytes so far cannot be the start of valid UTF-8.
    bool feed(std::string_view bytes);
    // True when everything fed is valid UTF-8 and ends with a whole character.
    bool valid() const { return !broken_ && pending_.empty(); }

private:
    std::string pending_;  // the start of a character cut off at the end of the last piece
    bool broken_ = false;
};

// The code points of valid UTF-8; none for anything else.
std::optional<std::u32string> to_utf32(std::string_view bytes);
void append_utf8(std::string& out, char32_t code_point);

// Lossy: every unpaired surrogate becomes U+FFFD. Exactly `count` units are read (no NUL search).
std::string from_utf16(const char16_t* units, size_t count);
std::string from_utf16(std::u16string_view units);

// Invalid UTF-8 sequences become U+FFFD.
std::u16string to_utf16(std::string_view text);

#ifdef _WIN32
inline std::wstring widen(std::string_view text) {
    std::u16string u = to_utf16(text);
    return std::wstring(u.begin(), u.end());
}
inline std::string narrow(const wchar_t* units, size_t count) {
    return from_utf16(reinterpret_cast<const char16_t*>(units), count);
}
inline std::string narrow(std::wstring_view units) { return narrow(units.data(), units.size()); }
#endif

}  // namespace utf
