#pragma once
// The native file and folder pickers. Each blocks the calling thread, which must be in a
// single-threaded apartment, until the user closes it.
#include <windows.h>

#include <optional>
#include <string>

// `start_folder` may be relative to the working folder; nothing when the user cancels.
std::optional<std::string> pick_folder_win(HWND owner, const std::string& start_folder);
std::optional<std::string> pick_file_win(HWND owner, const std::string& start_folder);
