// Watches one folder (not recursively) with ReadDirectoryChangesW and feeds what it sees
// into a Debouncer.
#include "folder_watch_win.h"

#include <windows.h>

#include <optional>
#include <thread>
#include <vector>

#include "os.h"
#include "win_gui/handle.h"
#include "win_gui/win_error.h"

namespace {

// A folder moved or deleted under an open handle tells that handle nothing (the pending
// read just never completes), so the watch looks this often whether its path still leads
// to the folder it holds.
constexpr DWORD kFolderCheckMs = 2000;

// Creating, removing or renaming files and subfolders, or changing their attributes, size,
// last-write or creation time, completes a pending read.
constexpr DWORD kFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_ATTRIBUTES |
                          FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION;

// A rename arrives as two records, old name and new name, and both become Modify. Any action not
// listed here becomes Other.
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

// The volume serial and 64-bit file index identify the folder object rather than its path. A
// folder deleted and recreated under the same name therefore compares unequal.
struct FolderId {
    DWORD volume;
    DWORD index_high;
    DWORD index_low;
    bool operator==(const FolderId&) const = default;
};

// Empty when the handle's information cannot be read. watch_folder then fails with the last error
// text, and still_there reports the folder as gone.
std::optional<FolderId> id_of(HANDLE folder) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(folder, &info)) return std::nullopt;
    return FolderId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a directory. The full share mask lets others
// rename or delete the folder while it is held, which is why the watch checks for that itself.
file_handle open_folder(const std::filesystem::path& folder, DWORD access, DWORD flags) {
    return file_handle(CreateFileW(folder.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
}

// Owns the directory handle and a thread that keeps one overlapped read pending at a time. The
// constructor returns only once the thread has issued its first read or given up. The destructor
// signals stop_ and joins the thread.
class FolderWatch final : public Running {
public:
    // The buffer is counted in whole DWORDs, rounded up, so the records it receives are
    // DWORD-aligned; 10 bytes gives (10 + 3) / 4 = 3 DWORDs. thread_ is declared last, so it
    // starts only after the events and debouncer exist.
    FolderWatch(std::filesystem::path folder, file_handle dir, FolderId id, size_t buffer_bytes,
                chan::Sender<DebouncedResult> events)
        : folder_(std::move(folder)),
          dir_(std::move(dir)),
          id_(id),
          buffer_((buffer_bytes + sizeof(DWORD) - 1) / sizeof(DWORD)),
          stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          reading_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          debouncer_(kConfigDebounce, [tx = std::move(events)](DebouncedResult r) mutable {
              // Each debounced batch goes out through the sender that this lambda owns.
              config_watch_handler(tx, std::move(r));
          }),
          thread_([this] { run(); }) {
        // Changes made before the first read are not recorded anywhere.
        WaitForSingleObject(reading_.get(), INFINITE);
    }

    // Setting stop_ makes wait_for cancel the pending read and wait for the cancellation to
    // finish. The buffer is therefore no longer written once the join returns.
    ~FolderWatch() override {
        SetEvent(stop_.get());
        thread_.join();
    }

private:
    // Done: the read completed. Stopped: the destructor asked. Gone: the path no longer leads to
    // the held folder. Failed: the wait itself failed.
    enum class Wake { Done, Stopped, Gone, Failed };

    // A watch that cannot go on reports why, once, and ends: its owner sets up a new one.
    void run() {
        // reading_ is also set after a failure, so the constructor does not wait forever when the
        // first read was never issued.
        if (auto failure = watch()) debouncer_.push_error(os::path_text(folder_) + ": " + *failure);
        SetEvent(reading_.get());
    }

    // Reads changes until stopped; gives why it could not go on otherwise.
    std::optional<std::string> watch() {
        // A manual-reset event, reset before each read, so the previous read's completion is not
        // taken for a new one.
        kernel_handle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        const DWORD bytes = static_cast<DWORD>(buffer_.size() * sizeof(DWORD));
        for (;;) {
            OVERLAPPED ov{};
            ov.hEvent = done.get();
            ResetEvent(done.get());
            // FALSE keeps the watch to the folder itself. Completion is signalled through
            // ov.hEvent.
            if (!ReadDirectoryChangesW(dir_.get(), buffer_.data(), bytes, FALSE, kFilter, nullptr, &ov, nullptr))
                return win::last_error_text();
            // Setting the event again on later passes changes nothing; only the first pass
            // releases the constructor.
            SetEvent(reading_.get());
            std::string failure;
            switch (wait_for(ov, failure)) {
                case Wake::Done: break;
                case Wake::Stopped: return std::nullopt;
                case Wake::Gone: return "the folder is gone or was replaced";
                case Wake::Failed: return failure;
            }
            DWORD got = 0;
            if (!GetOverlappedResult(dir_.get(), &ov, &got, FALSE)) {
                // ERROR_NOTIFY_ENUM_DIR means the records did not fit in the buffer. It is handled
                // like an empty result.
                if (GetLastError() != ERROR_NOTIFY_ENUM_DIR) return win::last_error_text();
                got = 0;
            }
            if (got == 0) {  // the buffer overflowed: something changed, but not known what
                // The folder's own path stands for the changes that could not be recorded.
                debouncer_.push(FsEvent{FsEventKind::Other, {folder_}});
                continue;
            }
            push_changes();
        }
    }

    // Wakes every kFolderCheckMs to check the folder. Except on Done, it cancels the read and
    // blocks until the cancellation completes, so ov and the buffer are free before watch returns.
    Wake wait_for(OVERLAPPED& ov, std::string& failure) {
        HANDLE waits[2] = {ov.hEvent, stop_.get()};
        for (;;) {
            const DWORD r = WaitForMultipleObjects(2, waits, FALSE, kFolderCheckMs);
            if (r == WAIT_OBJECT_0) return Wake::Done;
            if (r == WAIT_TIMEOUT && still_there()) continue;
            // A timeout reaching this point means still_there was false. WAIT_OBJECT_0 + 1 is
            // stop_; anything else is a failed wait.
            const Wake wake = r == WAIT_TIMEOUT ? Wake::Gone : r == WAIT_OBJECT_0 + 1 ? Wake::Stopped : Wake::Failed;
            // The error text is taken before CancelIoEx and GetOverlappedResult can overwrite the
            // last error.
            if (wake == Wake::Failed) failure = win::last_error_text();
            CancelIoEx(dir_.get(), &ov);
            DWORD ignored;
            GetOverlappedResult(dir_.get(), &ov, &ignored, TRUE);
            return wake;
        }
    }

    // Opens the path afresh with attribute access only and compares its identity with the held
    // one. The result is false when the open fails.
    bool still_there() const {
        const file_handle now = open_folder(folder_, FILE_READ_ATTRIBUTES, 0);
        return now && id_of(now.get()) == id_;
    }

    // Walks the records by NextEntryOffset until an offset of zero. FileNameLength is in bytes,
    // and the name carries no terminator, so its length is computed. Names are relative to the
    // watched folder.
    void push_changes() {
        const auto* base = reinterpret_cast<const char*>(buffer_.data());
        for (size_t at = 0;;) {
            const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(base + at);
            const std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
            debouncer_.push(FsEvent{kind_of(info->Action), {folder_ / name}});
            if (info->NextEntryOffset == 0) break;
            at += info->NextEntryOffset;
        }
    }

    std::filesystem::path folder_;
    file_handle dir_;
    FolderId id_;
    std::vector<DWORD> buffer_;
    kernel_handle stop_;
    kernel_handle reading_;  // set once the first read is issued
    Debouncer debouncer_;
    std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<Running>> watch_folder(const std::filesystem::path& folder,
                                              chan::Sender<DebouncedResult> events, size_t buffer_bytes) {
    // Overlapped access is what lets the read in watch be waited on together with stop_. The
    // identity is taken now, so later checks compare against the folder opened here.
    file_handle dir = open_folder(folder, FILE_LIST_DIRECTORY, FILE_FLAG_OVERLAPPED);
    const std::optional<FolderId> id = dir ? id_of(dir.get()) : std::nullopt;
    // Both a failed open and a failed identity query end here with the last error text.
    if (!id) return fail(Error::msg(win::last_error_text()).context("failed to watch " + os::path_text(folder)));
    return std::unique_ptr<Running>(new FolderWatch(folder, std::move(dir), *id, buffer_bytes, std::move(events)));
}
