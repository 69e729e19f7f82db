// Watches one folder (not recursively) with ReadDirectoryChangesW and feeds what it sees
// into a Debouncer.
#include "folder_watch_win.h"

#include <windows.h>

#include <thread>

#include "os.h"
#include "win_gui/handle.h"
#include "win_gui/win_error.h"

namespace {

FsEventKind kind_of(DWORD action) {
    switch (action) {
        case FILE_ACTION_ADDED: return FsEventKind::Create;
        case FILE_ACTION_REMOVED: return FsEventKind::Remove;
        case FILE_ACTION_MODIFIED:
        case FILE_ACTION_RENAMED_OLD_NAME:
        case FILE_ACTION_RENAMED_NEW_NAME: return FsEventKind::Modify;
        default: return FsEventKind::Other;
    }
}

class FolderWatch final : public Running {
public:
    FolderWatch(std::filesystem::path folder, file_handle dir, chan::Sender<DebouncedResult> events)
        : folder_(std::move(folder)),
          dir_(std::move(dir)),
          stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          debouncer_(kConfigDebounce, [tx = std::move(events)](DebouncedResult r) mutable {
              config_watch_handler(tx, std::move(r));
          }),
          thread_([this] { run(); }) {}

    ~FolderWatch() override {
        SetEvent(stop_.get());
        thread_.join();
    }

private:
    void run() {
        kernel_handle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        alignas(DWORD) static thread_local char buffer[64 * 1024];
        for (;;) {
            OVERLAPPED ov{};
            ov.hEvent = done.get();
            ResetEvent(done.get());
            const DWORD filter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                 FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE |
                                 FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION;
            if (!ReadDirectoryChangesW(dir_.get(), buffer, sizeof buffer, FALSE, filter, nullptr, &ov, nullptr)) {
                debouncer_.push_error(win::last_error_text());
                if (WaitForSingleObject(stop_.get(), 1000) == WAIT_OBJECT_0) return;
                continue;
            }
            HANDLE waits[2] = {done.get(), stop_.get()};
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
                CancelIoEx(dir_.get(), &ov);
                DWORD ignored;
                GetOverlappedResult(dir_.get(), &ov, &ignored, TRUE);
                return;
            }
            DWORD got = 0;
            if (!GetOverlappedResult(dir_.get(), &ov, &got, FALSE)) {
                debouncer_.push_error(win::last_error_text());
                continue;
            }
            if (got == 0) {  // the buffer overflowed: something changed, but not known what
                debouncer_.push(FsEvent{FsEventKind::Other, {folder_}});
                continue;
            }
            for (size_t at = 0;;) {
                auto* info = reinterpret_cast<FILE_NOTIFY_INFORMATION*>(buffer + at);
                const std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
                debouncer_.push(FsEvent{kind_of(info->Action), {folder_ / name}});
                if (info->NextEntryOffset == 0) break;
                at += info->NextEntryOffset;
            }
        }
    }

    std::filesystem::path folder_;
    file_handle dir_;
    kernel_handle stop_;
    Debouncer debouncer_;
    std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<Running>> watch_folder(const std::filesystem::path& folder,
                                              chan::Sender<DebouncedResult> events) {
    file_handle dir(CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
    if (!dir) return fail(Error::msg(win::last_error_text()).context("failed to watch " + os::path_text(folder)));
    return std::unique_ptr<Running>(new FolderWatch(folder, std::move(dir), std::move(events)));
}
