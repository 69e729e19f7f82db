#pragma once
// The settings file that the add-profile dialog creates: "{name}-{id}.json" beside the source
// profile's file. The name is the user's text, so it is first made a safe file name.
#include <string>
#include <string_view>

// The name as one plain Windows file name: the characters Windows forbids (<>:"/\|?* and the
// control characters) become "_", trailing dots and spaces are dropped, an empty result is
// "profile", and a reserved device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, also with an
// extension, in any case) gets a "_" in front. Ordinary names, non-ASCII letters included,
// stay as they are.
std::string safe_file_name(std::string_view name);

// "{safe name}-{id}.json".
std::string new_profile_file_name(std::string_view name, std::string_view id);

// `source` with its last component replaced by `file_name` (joined to it when it has none).
std::string sibling_path(std::string_view source, std::string_view file_name);

// True when `destination` is a file directly in the folder of `source`: the source's folder as
// written, followed by one safe file name. Pure text, by the Windows path rules.
bool stays_in_folder(std::string_view source, std::string_view destination);
