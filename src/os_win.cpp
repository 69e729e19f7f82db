/*
 * Implements the os layer with Win32. Paths pass between UTF-8 and UTF-16 through utf, and system
 * failures become IoError carrying the system's message. Files are opened with CreateFileW into a
 * file_handle, which gives up its handle to InputFile only once the file has passed the checks.
 * Queries whose result size is unknown either ask for the size first (current directory,
 * environment) or grow a buffer until the result fits (executable path). A replacing write goes to
 * a uniquely named temporary beside the target, is flushed, then is moved over the target.
 */
#include "os.h"

#include <windows.h>
#include <shlobj.h>

#include <random>

#include "utf.h"
#include "win_gui/handle.h"
#include "win_gui/win_error.h"

namespace os {
namespace {

IoError io_error(DWORD code) {
    // The drive and network codes count as not found too, so a path on an absent drive or
    // unreachable share reads like a missing file.
    const bool not_found = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
                           code == ERROR_INVALID_DRIVE || code == ERROR_BAD_NETPATH || code == ERROR_BAD_NET_NAME;
    return IoError{static_cast<int>(code), not_found, win::error_text(code)};
}

IoError last_io_error() { return io_error(GetLastError()); }

}  // namespace

std::string path_text(const std::filesystem::path& path) { return utf::narrow(path.native()); }

std::filesystem::path to_path(std::string_view utf8) { return std::filesystem::path(utf::widen(utf8)); }

std::optional<std::u16string> known_folder(KnownFolder which) {
    const KNOWNFOLDERID& id = which == KnownFolder::RoamingAppData ? FOLDERID_RoamingAppData : FOLDERID_LocalAppData;
    co_task_mem<wchar_t> p;
    // SHGetKnownFolderPath hands back memory to be released with CoTaskMemFree even when it fails,
    // which is why it is held in p. A null result is also treated as none.
    if (FAILED(SHGetKnownFolderPath(id, 0, nullptr, &p.p)) || !p.p) return std::nullopt;
    // wchar_t and char16_t are both 16-bit on Windows, so the units are copied unchanged and are
    // not checked for valid Unicode.
    return std::u16string(reinterpret_cast<const char16_t*>(p.p));
}

std::optional<std::string> current_dir() {
    // With a zero-size buffer the call returns the size needed including the terminating null, for
    // example 8 for a 7-character path.
    const DWORD need = GetCurrentDirectoryW(0, nullptr);
    if (need == 0) return std::nullopt;
    std::wstring buf(need, L'\0');
    const DWORD n = GetCurrentDirectoryW(need, buf.data());
    // When the path fits, n is its length without the null. n >= need means the directory grew
    // between the two calls, so none is returned rather than a cut path.
    if (n == 0 || n >= need) return std::nullopt;
    return utf::narrow(buf.data(), n);
}

std::optional<std::filesystem::path> exe_path() {
    // GetModuleFileNameW has no size query. It truncates and returns the buffer size when the path
    // does not fit, so the loop doubles the buffer: 512, 1024, and so on up to 65536 units, then
    // gives up.
    std::wstring buf(512, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return std::nullopt;
        // A count below the buffer size means the whole path fit along with its null.
        if (n < buf.size()) {
            buf.resize(n);
            return std::filesystem::path(buf);
        }
        if (buf.size() > 32768) return std::nullopt;
        buf.resize(buf.size() * 2);
    }
}

std::optional<std::string> env(std::string_view name) {
    const std::wstring wname = utf::widen(name);
    // The first call returns the length including the null; an unset variable gives 0.
    const DWORD need = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (need == 0) return std::nullopt;
    std::wstring buf(need, L'\0');
    const DWORD n = GetEnvironmentVariableW(wname.c_str(), buf.data(), need);
    if (n == 0 || n >= need) return std::nullopt;
    std::u16string units(reinterpret_cast<const char16_t*>(buf.data()), n);
    std::string text = utf::from_utf16(units);
    if (utf::to_utf16(text) != units) return std::nullopt;  // held an unpaired surrogate
    return text;
}

IoResult<InputFile> InputFile::open(const std::filesystem::path& path) {
    // The share flags let other processes keep writing, renaming or deleting the file while it is
    // read.
    file_handle f(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) return std::unexpected(last_io_error());
    // A pipe (the daemon's own, say) would make the reader wait for data that never comes.
    if (GetFileType(f.get()) != FILE_TYPE_DISK) return std::unexpected(IoError{0, false, "not a regular file"});
    // The handle leaves f only after the type check, so a refused handle is still closed by f.
    return InputFile(reinterpret_cast<intptr_t>(f.release()));
}

IoResult<size_t> InputFile::read(char* buffer, size_t size) {
    DWORD got = 0;
    // ReadFile takes a DWORD count, so one request is capped at 1 GiB; read_blocks asks for 64 KiB
    // anyway.
    const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    // got is 0 at the end of the file, which read_blocks takes as the end.
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, want, &got, nullptr)) return std::unexpected(last_io_error());
    return got;
}

InputFile::~InputFile() {
    if (handle_ != kNone) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

IoResult<bool> exists(const std::filesystem::path& path) {
    // Any attributes at all mean the path exists, whether it is a file or a folder.
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD code = GetLastError();
    // Other codes, such as access denied, mean existence cannot be decided.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return false;
    return std::unexpected(io_error(code));
}

IoResult<void> create_dirs(const std::filesystem::path& path) {
    if (path.empty()) return {};
    const DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES) {
        if (attrs & FILE_ATTRIBUTE_DIRECTORY) return {};
        // A file standing where a folder is wanted fails as ERROR_ALREADY_EXISTS.
        return std::unexpected(io_error(ERROR_ALREADY_EXISTS));
    }
    const std::filesystem::path parent = path.parent_path();
    // Recursion stops at an empty parent or the root. For C:\a\b it creates C:\a and then C:\a\b,
    // and never tries C:\. The parent != path test also stops a parent_path that returns the path
    // itself.
    if (parent != path && !parent.empty() && parent != path.root_path()) {
        if (auto r = create_dirs(parent); !r) return r;
    }
    // ERROR_ALREADY_EXISTS here means the path appeared after the check above, and it is treated
    // as success.
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return std::unexpected(last_io_error());
    return {};
}

std::expected<void, AtomicWriteError> write_file_atomically(const std::filesystem::path& path,
                                                            std::string_view bytes) {
    std::random_device rd;
    std::filesystem::path tmp = path;
    tmp += L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(rd());
    {
        // CREATE_NEW refuses a name that already exists, and share mode 0 keeps other processes
        // out of the temporary while it is written.
        file_handle f(CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!f) return std::unexpected(AtomicWriteError{true, last_io_error()});
        size_t done = 0;
        while (done < bytes.size()) {
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
            DWORD wrote = 0;
            if (!WriteFile(f.get(), bytes.data() + done, chunk, &wrote, nullptr) || wrote == 0) {
                IoError e = last_io_error();
                // The handle is closed first, because a file open without delete sharing cannot be
                // deleted.
                f.reset();
                DeleteFileW(tmp.c_str());
                return std::unexpected(AtomicWriteError{false, e});
            }
            done += wrote;
        }
        // The flush puts the bytes on disk before the move makes them the target's content.
        if (!FlushFileBuffers(f.get())) {
            IoError e = last_io_error();
            f.reset();
            DeleteFileW(tmp.c_str());
            return std::unexpected(AtomicWriteError{false, e});
        }
    }
    // MOVEFILE_WRITE_THROUGH makes the call return only after the move itself has reached the
    // disk.
    if (!MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        IoError e = last_io_error();
        DeleteFileW(tmp.c_str());
        return std::unexpected(AtomicWriteError{false, e});
    }
    return {};
}

IoResult<void> copy_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!CopyFileW(from.c_str(), to.c_str(), FALSE)) return std::unexpected(last_io_error());
    return {};
}

IoResult<void> remove_tree(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    // The text comes from the error code's own message rather than from win::error_text, and
    // not_found is always false here.
    if (ec) return std::unexpected(IoError{ec.value(), false, ec.message()});
    return {};
}

}  // namespace os
