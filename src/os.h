#pragma once
// The few operating-system services the portable modules need. The Windows build
// implements them with Win32 (os_win.cpp); the native Linux build has a twin
// (os_posix.cpp) used only by the tests there.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace os {

// An I/O failure: the system's message and its code, in the form "message (os error N)".
struct IoError {
    int code = 0;
    bool not_found = false;  // the file or a folder on its path does not exist
    std::string text;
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

// A regular file opened for reading, sharing read, write and delete access with other
// processes. Anything else that a path can name (a pipe, a device, a folder) is refused as
// unreadable: opening or reading it could wait forever.
class InputFile {
public:
    static IoResult<InputFile> open(const std::filesystem::path& path);

    // Up to `size` bytes into `buffer`; 0 at the end of the file.
    IoResult<size_t> read(char* buffer, size_t size);

    InputFile(InputFile&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}
    InputFile& operator=(InputFile&& other) noexcept;
    ~InputFile();

private:
    static constexpr intptr_t kNone = -1;
    explicit InputFile(intptr_t handle) : handle_(handle) {}
    intptr_t handle_ = kNone;  // a HANDLE on Windows, a file descriptor elsewhere
};

// Hands the rest of the file to `take` in blocks of at most 64 KiB, until the end or until
// `take` returns false.
template <class Take>
IoResult<void> read_blocks(InputFile& file, Take&& take) {
    std::vector<char> block(64 * 1024);
    for (;;) {
        auto got = file.read(block.data(), block.size());
        if (!got) return std::unexpected(got.error());
        if (*got == 0 || !take(std::string_view(block.data(), *got))) return {};
    }
}

struct ReadFileError {
    enum class Stage { Open, Read, TooLarge } stage;
    IoError io;  // empty for TooLarge
};

// The whole file, refused when it holds more than `limit` bytes.
std::expected<std::string, ReadFileError> read_file(const std::filesystem::path& path,
                                                    size_t limit = std::numeric_limits<size_t>::max());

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
