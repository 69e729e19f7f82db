#pragma once
// Windows path rules as pure text operations, so they behave the same in the native
// tests as on Windows and never consult the file system.
#include <optional>
#include <string>
#include <string_view>

namespace winpath {

// Joins `part` to `folder`: an absolute or drive-carrying part replaces the folder, a rooted
// part keeps only the folder's drive, a relative part is appended with one backslash where
// needed; a verbatim folder ("\\?\") gets the part's "." and ".." resolved.
std::string join(std::string_view folder, std::string_view part);

// The last component of a path when it is an ordinary name ("notepad.exe" of
// "C:\Windows\notepad.exe"); none for an empty path, a root, or a path ending in "..".
std::optional<std::string_view> file_name(std::string_view path);

}  // namespace winpath
