/*
 * Finds programs by bare name in a fixed list of folders and starts processes that inherit the
 * caller's standard handles. find_program builds the folder list, then returns the first folder's
 * path where the name exists; start_program_by_name joins that search with start_process and
 * renders the outcome as text.
 */
#include "win_gui/process.h"

#include "os.h"
#include "utf.h"
#include "util.h"
#include "win_gui/win_error.h"

namespace win {
namespace {

std::string folder_of(UINT (*get)(LPWSTR, UINT)) {
    wchar_t buf[MAX_PATH + 1];
    const UINT n = get(buf, MAX_PATH);
    // A return of 0 is a failure and one above MAX_PATH is the size the path would need, so both
    // give an empty string, which the search skips.
    return n > 0 && n <= MAX_PATH ? utf::narrow(buf, n) : std::string();
}

UINT system_dir(LPWSTR b, UINT n) { return GetSystemDirectoryW(b, n); }
UINT windows_dir(LPWSTR b, UINT n) { return GetWindowsDirectoryW(b, n); }

}  // namespace

std::optional<std::filesystem::path> find_program(const std::string& name) {
    std::vector<std::filesystem::path> folders;
    if (auto dir = util::exe_dir()) folders.push_back(*dir);
    folders.push_back(os::to_path(folder_of(system_dir)));
    folders.push_back(os::to_path(folder_of(windows_dir)));
    if (auto path = os::env("PATH")) {
        size_t start = 0;
        // `<=` lets a trailing empty entry be visited and dropped: "C:\a;" yields "C:\a" then "".
        // Once start passes the end, the loop stops.
        while (start <= path->size()) {
            size_t end = path->find(';', start);
            if (end == std::string::npos) end = path->size();
            std::string entry = path->substr(start, end - start);
            // A quoted entry loses its two quotes, so a folder with spaces quoted in PATH is still
            // searched.
            if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"') entry = entry.substr(1, entry.size() - 2);
            if (!entry.empty()) folders.push_back(os::to_path(entry));
            start = end + 1;
        }
    }
    for (const auto& folder : folders) {
        if (folder.empty()) continue;
        const auto candidate = folder / os::to_path(name);
        auto exists = os::exists(candidate);
        // A failed existence check counts as not found, and the search goes on.
        if (exists && *exists) return candidate;
    }
    return std::nullopt;
}

std::expected<Started, std::string> start_process(const std::filesystem::path& program, const std::string& command_line,
                                                  const std::string& working_dir) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    // With inheritance TRUE in CreateProcessW, this hands the three standard handles to the child.
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    std::wstring cmd = utf::widen(command_line);
    const std::wstring dir = utf::widen(working_dir);
    // CreateProcessW may write into its command line, so it gets the mutable copy `cmd`.
    if (!CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        dir.empty() ? nullptr : dir.c_str(), &si, &pi)) {
        return std::unexpected(last_error_text());
    }
    // Only the process handle is kept; the thread handle is closed here.
    CloseHandle(pi.hThread);
    return Started{kernel_handle(pi.hProcess), pi.dwProcessId};
}

std::string start_program_by_name(const std::string& name) {
    auto program = find_program(name);
    if (!program) return "Err(" + error_text(ERROR_FILE_NOT_FOUND) + ")";
    const std::string dir = util::exe_dir() ? os::path_text(*util::exe_dir()) : std::string();
    // A path cannot hold a quotation mark, so quoting it whole is the whole command line.
    auto started = start_process(*program, "\"" + os::path_text(*program) + "\"", dir);
    if (!started) return "Err(" + started.error() + ")";
    return "Ok(Child { pid: " + std::to_string(started->pid) + " })";
}

}  // namespace win
