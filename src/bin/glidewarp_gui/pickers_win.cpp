/*
 * Shows the shell's file-open dialog as either a folder picker or a file picker. pick creates the
 * COM dialog, forces file-system results and seeds the start folder, resolved to an absolute path.
 * It returns the chosen path as UTF-8, or nothing on cancel or on any failed COM step.
 */
#include "pickers_win.h"

#include <shobjidl.h>

#include "utf.h"
#include "win_gui/handle.h"

namespace {

std::wstring full_path(const std::string& path) {
    const std::wstring wide = utf::widen(path);
    // Called with no buffer, GetFullPathNameW returns the size it needs, terminator included; on
    // failure the unresolved path is used as it is.
    const DWORD need = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (need == 0) return wide;
    std::wstring out(need, L'\0');
    const DWORD n = GetFullPathNameW(wide.c_str(), need, out.data(), nullptr);
    // On success n leaves out the terminator and is below need; any other result empties the
    // string, so no start folder is set.
    out.resize(n < need ? n : 0);
    return out;
}

std::optional<std::string> pick(HWND owner, const std::string& start_folder, FILEOPENDIALOGOPTIONS extra) {
    com_ptr<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(dialog.put()))))
        return std::nullopt;
    FILEOPENDIALOGOPTIONS options = 0;
    // The dialog's current options are kept and only extended.
    dialog.get()->GetOptions(&options);
    dialog.get()->SetOptions(options | FOS_FORCEFILESYSTEM | extra);
    if (const std::wstring folder = full_path(start_folder); !folder.empty()) {
        com_ptr<IShellItem> item;
        if (SUCCEEDED(SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_PPV_ARGS(item.put()))))
            dialog.get()->SetFolder(item.get());
    }
    if (FAILED(dialog.get()->Show(owner))) return std::nullopt;
    com_ptr<IShellItem> result;
    if (FAILED(dialog.get()->GetResult(result.put()))) return std::nullopt;
    co_task_mem<wchar_t> path;
    // A failed call or a null string counts as no result.
    if (FAILED(result.get()->GetDisplayName(SIGDN_FILESYSPATH, &path.p)) || !path.p) return std::nullopt;
    return utf::narrow(path.p, wcslen(path.p));
}

}  // namespace

std::optional<std::string> pick_folder_win(HWND owner, const std::string& start_folder) {
    return pick(owner, start_folder, FOS_PICKFOLDERS);
}

std::optional<std::string> pick_file_win(HWND owner, const std::string& start_folder) {
    return pick(owner, start_folder, FOS_FILEMUSTEXIST);
}
