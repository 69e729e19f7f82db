/*
 * Turns a profile name the user typed into a Windows file name, and builds and checks paths beside
 * the source profile's file. safe_file_name replaces forbidden characters, trims trailing dots and
 * spaces, and puts "_" before a reserved device name. new_profile_file_name adds the id and
 * extension. stays_in_folder accepts a destination only when its last component passes
 * safe_file_name unchanged and sibling_path rebuilds exactly the same text.
 */
#include "profile_file_name.h"

#include <algorithm>
#include <array>

#include "winpath.h"

namespace {

bool forbidden(char c) {
    // The cast to unsigned keeps bytes 0x80 and above, such as those of UTF-8 letters, out of the
    // control-character range.
    return static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
}

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        // Only ASCII letters fold, so bytes of non-ASCII characters must match exactly.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// Windows opens a device instead of a file for these names, also with any extension and with
// blanks before the extension.
bool reserved_device_name(std::string_view name) {
    // The stem is everything before the first dot, so "nul.tar.gz" checks "nul". With no dot, find
    // gives npos and substr keeps the whole name.
    std::string_view stem = name.substr(0, name.find('.'));
    while (stem.ends_with(' ')) stem.remove_suffix(1);
    static constexpr std::array<std::string_view, 4> plain = {"con", "prn", "aux", "nul"};
    for (const std::string_view r : plain) {
        if (same_ignoring_ascii_case(stem, r)) return true;
    }
    // COM and LPT with a digit, or with a superscript one, two or three (U+00B9, U+00B2, U+00B3).
    for (const std::string_view port : {"com", "lpt"}) {
        // At least one character must follow the three letters. "com" alone is not reserved, and
        // "com10" has a two-character number that fails both tests below.
        if (stem.size() < 4 || !same_ignoring_ascii_case(stem.substr(0, 3), port)) continue;
        const std::string_view number = stem.substr(3);
        if (number.size() == 1 && number[0] >= '0' && number[0] <= '9') return true;
        if (number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3") return true;
    }
    return false;
}

}  // namespace

std::string safe_file_name(std::string_view name) {
    std::string out(name);
    std::ranges::replace_if(out, forbidden, '_');
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
    // A name that trims to nothing, such as "..." or "  ", falls back to a fixed name.
    if (out.empty()) return "profile";
    // The check runs after trimming, so "CON. " becomes "CON" and then "_CON".
    if (reserved_device_name(out)) out.insert(0, "_");
    return out;
}

std::string new_profile_file_name(std::string_view name, std::string_view id) {
    return safe_file_name(name) + "-" + std::string(id) + ".json";
}

std::string sibling_path(std::string_view source, std::string_view file_name) {
    const auto last = winpath::file_name(source);
    if (!last) return winpath::join(source, file_name);
    // last points into source, so the difference between the two data pointers is the length of
    // the folder prefix that is kept, including its trailing separator.
    return std::string(source.substr(0, static_cast<size_t>(last->data() - source.data()))) + std::string(file_name);
}

bool stays_in_folder(std::string_view source, std::string_view destination) {
    const auto name = winpath::file_name(destination);
    // Three tests: the destination has a last component, that component is already a safe name,
    // and putting it in place of source's last component gives back destination exactly. A
    // destination in any other folder fails the third test.
    return name && safe_file_name(*name) == *name && sibling_path(source, *name) == destination;
}
