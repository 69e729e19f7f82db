/*
 * Implements the Windows path rules on plain text. parse_prefix finds the leading prefix and its
 * length: a verbatim "\\?\" form, a device "\\.\" form, a UNC "\\server\share" or a drive "C:".
 * has_root and components build on that prefix, and join and file_name use them. Verbatim paths
 * split only at backslashes and keep "." names, while other paths split at either slash. join
 * mostly works by concatenating strings and resolves components only when the folder is verbatim.
 */
#include "winpath.h"

#include <vector>

namespace winpath {
namespace {

enum class PrefixKind { Verbatim, VerbatimUNC, VerbatimDisk, DeviceNS, UNC, Disk };

struct Prefix {
    PrefixKind kind;
    size_t len;  // bytes of the path that the prefix takes
    bool verbatim() const {
        return kind == PrefixKind::Verbatim || kind == PrefixKind::VerbatimUNC || kind == PrefixKind::VerbatimDisk;
    }
    bool is_drive() const { return kind == PrefixKind::Disk; }
};

bool is_sep(char c) { return c == '\\' || c == '/'; }

// True when s[i] is an ASCII letter followed by ':'; this needs two characters from i.
bool is_drive_at(std::string_view s, size_t i) {
    if (s.size() < i + 2 || s[i + 1] != ':') return false;
    const char d = s[i];
    return (d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z');
}

// Length of the component that starts at `i` (up to the next separator).
size_t component_len(std::string_view s, size_t i, bool verbatim) {
    size_t j = i;
    while (j < s.size() && !(verbatim ? s[j] == '\\' : is_sep(s[j]))) ++j;
    return j - i;
}

std::optional<Prefix> parse_prefix(std::string_view s) {
    auto sep_at = [&](size_t i) { return i < s.size() && is_sep(s[i]); };
    if (sep_at(0) && sep_at(1)) {
        // The verbatim form needs its first four bytes free of '/'; "//?/x" falls through and is
        // parsed as a UNC prefix with "?" as the server.
        if (s.size() >= 4 && s[2] == '?' && is_sep(s[3]) && s.substr(0, 4).find('/') == std::string_view::npos) {
            if (s.substr(4, 4) == "UNC\\") {
                // Example "\\?\UNC\srv\sh\x": a server of 3 gives 11 and a share of 2 gives 14, so
                // the prefix is "\\?\UNC\srv\sh"; a missing or empty share leaves it ending at the
                // server.
                const size_t server = component_len(s, 8, true);
                size_t len = 8 + server;
                if (len < s.size()) {
                    const size_t share = component_len(s, len + 1, true);
                    if (share > 0) len += 1 + share;
                }
                return Prefix{PrefixKind::VerbatimUNC, len};
            }
            // "\\?\C:" is a verbatim disk only when the drive ends the path or a backslash follows
            // it; otherwise the first component is the whole prefix.
            if (is_drive_at(s, 4) && (s.size() == 6 || s[6] == '\\')) return Prefix{PrefixKind::VerbatimDisk, 6};
            return Prefix{PrefixKind::Verbatim, 4 + component_len(s, 4, true)};
        }
        if (s.size() >= 4 && s[2] == '.' && is_sep(s[3])) {
            return Prefix{PrefixKind::DeviceNS, 4 + component_len(s, 4, false)};
        }
        // A plain UNC prefix needs a non-empty server and a non-empty share; "\\srv" alone or
        // "\\\x" gives no prefix.
        const size_t server = component_len(s, 2, false);
        const size_t share_at = 2 + server + 1;
        const size_t share = share_at <= s.size() ? component_len(s, share_at, false) : 0;
        if (server > 0 && share > 0) return Prefix{PrefixKind::UNC, share_at + share};
        return std::nullopt;
    }
    if (is_drive_at(s, 0)) return Prefix{PrefixKind::Disk, 2};
    return std::nullopt;
}

bool has_physical_root(std::string_view s, const std::optional<Prefix>& p) {
    const size_t at = p ? p->len : 0;
    // A path that ends at its prefix has no physical root.
    if (at >= s.size()) return false;
    return p && p->verbatim() ? s[at] == '\\' : is_sep(s[at]);
}

bool has_root(std::string_view s, const std::optional<Prefix>& p) {
    // Any prefix other than a drive counts as rooted even with no separator after it, so
    // "\\srv\sh" is absolute while "C:x" is drive-relative.
    return has_physical_root(s, p) || (p && !p->is_drive());
}

enum class Kind { Prefix, Root, Cur, Parent, Normal };
struct Component {
    Kind kind;
    std::string_view text;
};

// The components of a path the way the Windows rules see them: the prefix, the root,
// then the names, with empty names dropped and "." kept only where it carries meaning.
std::vector<Component> components(std::string_view s) {
    std::vector<Component> out;
    const auto prefix = parse_prefix(s);
    const bool verbatim = prefix && prefix->verbatim();
    size_t i = 0;
    if (prefix) {
        out.push_back({Kind::Prefix, s.substr(0, prefix->len)});
        i = prefix->len;
    }
    if (has_physical_root(s, prefix)) {
        out.push_back({Kind::Root, s.substr(i, 1)});
        ++i;
    } else if (prefix && !prefix->is_drive()) {
        // Non-drive prefixes get a Root with empty text, which join_verbatim renders as a
        // backslash.
        out.push_back({Kind::Root, {}});
    } else if (!prefix) {
        // A leading "." is kept: "./x" and "x" differ for the caller.
        if (s.size() >= 1 && s[0] == '.' && (s.size() == 1 || is_sep(s[1]))) {
            out.push_back({Kind::Cur, s.substr(0, 1)});
            i = 1;
        }
    }
    // i steps past each component and the separator after it; runs of separators yield empty
    // names, which are dropped.
    while (i < s.size()) {
        const size_t n = component_len(s, i, verbatim);
        const std::string_view c = s.substr(i, n);
        if (c == "..") out.push_back({Kind::Parent, c});
        else if (c == ".") {
            // Outside verbatim paths "." is dropped, so "C:\x\." ends in "x".
            if (verbatim) out.push_back({Kind::Cur, c});
        } else if (!c.empty()) out.push_back({Kind::Normal, c});
        i += n + 1;
    }
    return out;
}

std::string join_verbatim(std::string_view folder, std::string_view part) {
    std::vector<Component> buf = components(folder);
    for (const Component& c : components(part)) {
        switch (c.kind) {
            case Kind::Root:
                // A rooted part keeps only the folder's first component, its prefix, and starts
                // again from the new root.
                buf.resize(1);
                buf.push_back(c);
                break;
            case Kind::Cur: break;
            case Kind::Parent:
                // ".." removes only an ordinary name, so it never climbs above the root or the
                // prefix.
                if (!buf.empty() && buf.back().kind == Kind::Normal) buf.pop_back();
                break;
            default: buf.push_back(c);
        }
    }
    std::string res;
    bool need_sep = false;
    for (const Component& c : buf) {
        // Example: "\\?\C:\a\b" joined with "..\c" keeps the prefix, the root and "a", then adds
        // "c", and renders "\\?\C:\a\c"; no backslash goes before a root, and a root suppresses
        // the next one.
        if (need_sep && c.kind != Kind::Root) res += '\\';
        res += c.kind == Kind::Root ? std::string_view("\\") : c.text;
        if (c.kind == Kind::Root) need_sep = false;
        else if (c.kind == Kind::Prefix) {
            const auto p = parse_prefix(c.text);
            // The prefix is parsed again to choose the separator after it: a plain drive such as
            // "C:" gets none.
            need_sep = p && !p->is_drive() && p->len > 0;
        } else need_sep = true;
    }
    return res;
}

}  // namespace

std::string join(std::string_view folder, std::string_view part) {
    const auto folder_prefix = parse_prefix(folder);
    const auto part_prefix = parse_prefix(part);

    bool need_sep = !folder.empty() && !is_sep(folder.back());
    // After a bare drive "C:" no backslash is added, so "C:" and "x" give the drive-relative
    // "C:x".
    if (folder_prefix && folder_prefix->is_drive() && folder_prefix->len == folder.size()) need_sep = false;

    // A part that carries any prefix replaces the folder entirely.
    if (part_prefix) return std::string(part);
    if (folder_prefix && folder_prefix->verbatim() && !part.empty()) return join_verbatim(folder, part);
    if (has_root(part, part_prefix)) {
        // A part that starts with a separator keeps only the folder's prefix: "C:\a" and "\x" give
        // "C:\x"; with no folder prefix the part is returned unchanged.
        std::string out(folder.substr(0, folder_prefix ? folder_prefix->len : 0));
        return out + std::string(part);
    }
    std::string out(folder);
    if (need_sep) out += '\\';
    // An empty part still gets the separator: "C:\a" and "" give "C:\a\".
    return out + std::string(part);
}

std::optional<std::string_view> file_name(std::string_view path) {
    const auto comps = components(path);
    // None is also returned when the path ends in a prefix, a root, a "." kept in a verbatim path,
    // or "..".
    if (comps.empty() || comps.back().kind != Kind::Normal) return std::nullopt;
    return comps.back().text;
}

}  // namespace winpath
