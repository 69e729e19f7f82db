/*
 * Orders settings-file paths by their components, so different spellings of one path share a map
 * key. components splits a path into drive, root and names, and PathKeyLess compares those lists
 * lexicographically. same_sensitivities walks two maps in step and relies on that shared order.
 */
#include "sensitivity_map.h"

#include <algorithm>
#include <vector>

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The path's components: a drive prefix ("C:"), a root ("\", or "\\" for a share), then
// the names without empty and "." ones.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    if (path.size() >= 2 && path[1] == ':') {
        out.push_back(path.substr(0, 2));
        path.remove_prefix(2);
    }
    // The share root applies only without a drive, so "C:\\x" gets the drive and a single root.
    if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]) && out.empty()) {
        out.push_back("\\\\");
    } else if (!path.empty() && is_separator(path[0])) {
        out.push_back("\\");
    }
    size_t start = 0;
    // The <= takes a trailing name. Example: "C:\a//b\." gives "C:", "\", "a", "b"; the empty and
    // "." pieces are skipped, and start 8 past size 7 ends the loop.
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !is_separator(path[end])) ++end;
        std::string_view name = path.substr(start, end - start);
        if (!name.empty() && name != ".") out.push_back(name);
        start = end + 1;
    }
    return out;
}

}  // namespace

bool PathKeyLess::operator()(std::string_view a, std::string_view b) const {
    const auto ca = components(a);
    const auto cb = components(b);
    return std::lexicographical_compare(ca.begin(), ca.end(), cb.begin(), cb.end());
}

bool same_sensitivities(const SensitivityMap& a, const SensitivityMap& b) {
    if (a.size() != b.size()) return false;
    const PathKeyLess less;
    // Both maps are sorted by the same comparison, so equal maps have matching keys at every
    // position.
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
        if (less(ia->first, ib->first) || less(ib->first, ia->first)) return false;
        // The negated == makes a NaN on either side count as a difference.
        if (!(ia->second == ib->second)) return false;
    }
    return true;
}
