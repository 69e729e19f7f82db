#pragma once
// The few operating-system services the portable modules need. The Windows build
// implements them with Win32 (os_win.cpp); the native Linux build has a twin
// (os_posix.cpp) used only by the tests there.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace os {

// An I/O failure: the system's message and its code, in the form "message (os error N)".
struct IoError {
    int code = 0;
    bool not_found = false;  // the file or a folder on its path does not exist
    std::string text;
    bool opening = false;  // read_file: the file could not be opened (as against read)
};

template <class T>
using IoResult = std::expected<T, IoError>;

// Text form of a path, UTF-8 (lossy where the system's path holds unpaired surrogates).
std::string path_text(const std::filesystem::path& path);
std::filesystem::path to_path(std::string_view utf8);

enum class KnownFolder { RoamingAppData, LocalAppData };
// The folder as the system reports it, in UTF-16 units (not yet checked for valid Unicode).
std::optional<std::u16string> known_folder(KnownFolder which);

// The process's current directory, UTF-8 (lossy); none when it cannot be read.
std::optional<std::string> current_dir();

// Full path of the running executable.
std::optional<std::filesystem::path> exe_path();

// An environment variable (looked up without regard to case on Windows); none when unset
// or when its value is not valid Unicode.
std::optional<std::string> env(std::string_view name);

// Whole file, opened for reading while sharing read, write and delete access.
IoResult<std::string> read_file(const std::filesystem::path& path);

// True when the path exists; an error when existence cannot be determined.
IoResult<bool> exists(const std::filesystem::path& path);

IoResult<void> create_dirs(const std::filesystem::path& path);

// Writes `bytes` to a temporary file in the target's folder and then replaces the target
// with it in one step, so the target holds either the old or the new content, never a part.
struct AtomicWriteError {
    bool opening;  // true: the temporary file could not be created; false: writing or replacing failed
    IoError io;
};
std::expected<void, AtomicWriteError> write_file_atomically(const std::filesystem::path& path,
                                                            std::string_view bytes);

// Copies the whole file, replacing `to` when it exists.
IoResult<void> copy_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Deletes the folder with everything in it; a folder that does not exist is no error.
IoResult<void> remove_tree(const std::filesystem::path& path);

}  // namespace os
