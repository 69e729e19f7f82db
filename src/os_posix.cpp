// Native twin of os_win.cpp for the Linux tests: the per-user folders live under $HOME.
#include "os.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include "utf.h"

namespace os {
namespace {

// not_found covers ENOENT and also ENOTDIR, which arises when a component of the path is a file
// rather than a folder. The text ends in "(os error N)" with the errno value.
IoError io_error(int code) {
    return IoError{code, code == ENOENT || code == ENOTDIR,
                   std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"};
}

// Closes the descriptor on every early return; callers pass ownership on by exchanging fd with -1.
struct fd_owner {
    int fd = -1;
    ~fd_owner() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

// On Linux the native path is already bytes, so they are returned as they are, with no UTF-8
// check.
std::string path_text(const std::filesystem::path& path) { return path.string(); }

std::filesystem::path to_path(std::string_view utf8) { return std::filesystem::path(std::string(utf8)); }

std::optional<std::u16string> known_folder(KnownFolder which) {
    const char* home = std::getenv("HOME");
    // An unset or empty HOME yields none rather than a folder relative to the current directory.
    if (!home || !*home) return std::nullopt;
    // Mirrors the Windows layout under $HOME: HOME=/home/u gives /home/u/AppData/Roaming or
    // /home/u/AppData/Local.
    std::string p = std::string(home) + (which == KnownFolder::RoamingAppData ? "/AppData/Roaming" : "/AppData/Local");
    return utf::to_utf16(p);
}

std::optional<std::string> current_dir() {
    char buf[PATH_MAX];
    // getcwd fails when the path does not fit in PATH_MAX bytes, and that also yields none.
    if (!::getcwd(buf, sizeof buf)) return std::nullopt;
    return std::string(buf);
}

std::optional<std::filesystem::path> exe_path() {
    std::error_code ec;
    // /proc/self/exe is a link to the running binary; any failure to read it yields none.
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return p;
}

std::optional<std::string> env(std::string_view name) {
    const char* v = std::getenv(std::string(name).c_str());
    // A value that is not valid UTF-8 is reported as if the variable were unset.
    if (!v || !utf::is_valid_utf8(v)) return std::nullopt;
    return std::string(v);
}

IoResult<InputFile> InputFile::open(const std::filesystem::path& path) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer.
    fd_owner f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (f.fd < 0) return std::unexpected(io_error(errno));
    struct stat st;
    if (::fstat(f.fd, &st) != 0) return std::unexpected(io_error(errno));
    // Code 0 with not_found false marks a refusal that has no errno behind it.
    if (!S_ISREG(st.st_mode)) return std::unexpected(IoError{0, false, "not a regular file"});
    // The type is checked on the same descriptor that is kept, so the file checked is the file
    // read. Regular files read normally despite O_NONBLOCK.
    return InputFile(std::exchange(f.fd, -1));
}

IoResult<size_t> InputFile::read(char* buffer, size_t size) {
    for (;;) {
        // Retries only when a signal interrupted the read before any data arrived; a short count
        // is returned as it is.
        const ssize_t got = ::read(static_cast<int>(handle_), buffer, size);
        if (got >= 0) return static_cast<size_t>(got);
        if (errno != EINTR) return std::unexpected(io_error(errno));
    }
}

InputFile::~InputFile() {
    if (handle_ != kNone) ::close(static_cast<int>(handle_));
}

IoResult<bool> exists(const std::filesystem::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return true;
    // A missing file and a missing folder on its path both mean false; other failures, such as
    // EACCES, leave existence undecided.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return std::unexpected(io_error(errno));
}

IoResult<void> create_dirs(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) return std::unexpected(io_error(ec.value()));
    return {};
}

std::expected<void, AtomicWriteError> write_file_atomically(const std::filesystem::path& path,
                                                            std::string_view bytes) {
    std::random_device rd;
    std::filesystem::path tmp = path;
    // The process id plus a random number keeps concurrent writers off the same temporary name,
    // and O_EXCL below refuses a name that is already taken.
    tmp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(rd());
    {
        fd_owner f{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)};
        if (f.fd < 0) return std::unexpected(AtomicWriteError{true, io_error(errno)});
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t wrote = ::write(f.fd, bytes.data() + done, bytes.size() - done);
            // A write that returns 0 with data still left would loop forever, so it is reported as
            // EIO.
            if (wrote <= 0) {
                if (wrote < 0 && errno == EINTR) continue;
                IoError e = io_error(wrote < 0 ? errno : EIO);
                ::unlink(tmp.c_str());
                return std::unexpected(AtomicWriteError{false, e});
            }
            done += static_cast<size_t>(wrote);
        }
        // fsync before rename puts the new bytes on disk before the target's name points at them.
        if (::fsync(f.fd) != 0) {
            IoError e = io_error(errno);
            ::unlink(tmp.c_str());
            return std::unexpected(AtomicWriteError{false, e});
        }
    }
    // rename replaces the target in one step. The temporary sits beside the target so that both
    // are on the same filesystem.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        IoError e = io_error(errno);
        ::unlink(tmp.c_str());
        return std::unexpected(AtomicWriteError{false, e});
    }
    return {};
}

IoResult<void> copy_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return std::unexpected(io_error(ec.value()));
    return {};
}

IoResult<void> remove_tree(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec) return std::unexpected(io_error(ec.value()));
    return {};
}

}  // namespace os
