// The configuration folder's watch under Wine: what it reports for a change, for more changes
// than its buffer holds, and when its folder goes away.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "folder_watch_win.h"
#include "temp_home.h"

namespace fs = std::filesystem;
using testing_support::make_temp_dir;
using testing_support::write_bytes;

namespace {

// Gives each test a fresh temporary root containing a "config" folder, plus a new channel. The
// watch under test sends its batches into tx, and the helpers read them from rx.
class FolderWatch : public ::testing::Test {
protected:
    fs::path root = make_temp_dir();
    fs::path folder = root / "config";
    chan::Sender<DebouncedResult> tx;
    chan::Receiver<DebouncedResult> rx;

    void SetUp() override {
        fs::create_directories(folder);
        // Assigned in SetUp, so every test starts with an empty channel.
        std::tie(tx, rx) = chan::unbounded<DebouncedResult>();
    }
    void TearDown() override {
        std::error_code ec;
        // Uses the error_code overload so that a failed cleanup does not throw during teardown.
        fs::remove_all(root, ec);
    }

    // The next batch, which comes after the debounce time (and the watch's check of its folder).
    std::optional<DebouncedResult> next() {
        // Waits at most 15 seconds. If nothing arrives, it returns empty so that the caller's
        // assertions fail instead of hanging.
        auto p = rx.recv_for(std::chrono::seconds(15));
        if (!p.ready()) return std::nullopt;
        return std::move(*p.item);
    }

    std::vector<fs::path> paths_of_next_batch() {
        std::vector<fs::path> out;
        auto batch = next();
        if (!batch) return out;
        // A batch holds either a vector of FsEvent or a vector of error strings. For an error
        // batch the failure message shows its first error.
        auto* events = std::get_if<std::vector<FsEvent>>(&*batch);
        EXPECT_TRUE(events) << "errors: " << std::get<std::vector<std::string>>(*batch).front();
        if (events)
            for (const FsEvent& e : *events) out.insert(out.end(), e.paths.begin(), e.paths.end());
        return out;
    }

    std::vector<std::string> errors_of_next_batch() {
        auto batch = next();
        // Returns one placeholder string instead of nothing. The caller's size check then passes,
        // and its substring check fails while printing why.
        if (!batch) return {"(none within the time)"};
        if (auto* errors = std::get_if<std::vector<std::string>>(&*batch)) return *errors;
        return {"(a batch of events)"};
    }
};

struct BufferCase {
    const char* what;
    size_t buffer_bytes;
    bool names_the_file;  // else the folder itself: not known what changed
};

void PrintTo(const BufferCase& c, std::ostream* os) { *os << c.what; }

class Buffer : public FolderWatch, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(Buffer, AChangeIsReportedByNameOrAsTheFolderWhenTheBufferOverflows) {
    const BufferCase& c = GetParam();
    // The buffer size goes straight to the watch; with 16 bytes the change to the long-named file
    // is expected to come back as the folder's own path.
    auto watch = watch_folder(folder, tx, c.buffer_bytes);
    ASSERT_TRUE(watch) << watch.error().debug();
    const fs::path file = folder / "default-config-with-a-long-name.yml";
    write_bytes(file, "version: 1\n");
    const std::vector<fs::path> paths = paths_of_next_batch();
    ASSERT_FALSE(paths.empty());
    // Every path in the batch must match, not just one of them.
    for (const fs::path& p : paths) EXPECT_EQ(p, c.names_the_file ? file : folder);
}

INSTANTIATE_TEST_SUITE_P(Cases, Buffer, ::testing::Values(BufferCase{"room for the changes", 64 * 1024, true},
                                                          BufferCase{"buffer too small", 16, false}));

struct GoneCase {
    const char* what;
    bool another_in_its_place;
};

void PrintTo(const GoneCase& c, std::ostream* os) { *os << c.what; }

class Gone : public FolderWatch, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(Gone, AFolderMovedAwayEndsTheWatchWithAnError) {
    auto watch = watch_folder(folder, tx);
    ASSERT_TRUE(watch) << watch.error().debug();
    // Moves the folder within the same root. In the second case a new folder is made at the same
    // path, and the watch must still end with exactly one error.
    fs::rename(folder, root / "Recycle Bin");
    if (GetParam().another_in_its_place) fs::create_directories(folder);
    const std::vector<std::string> errors = errors_of_next_batch();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("the folder is gone or was replaced"), std::string::npos) << errors[0];
}

INSTANTIATE_TEST_SUITE_P(Cases, Gone, ::testing::Values(GoneCase{"moved away", false},
                                                        GoneCase{"another made in its place", true}));

}  // namespace
