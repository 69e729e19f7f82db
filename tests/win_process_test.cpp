// How one program starts the other by its bare name: the running program's own folder first,
// then the system's folders and PATH, never the current folder; the started program works in
// the starter's folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>

#include "daemon_harness.h"
#include "os.h"
#include "temp_home.h"
#include "utf.h"
#include "util.h"
#include "win_gui/process.h"

namespace fs = std::filesystem;

namespace {

// Each case prepends a scratch folder to PATH and makes another folder current, so the places
// where a bare name could be found can be told apart. TearDown restores both and removes the files
// placed in the test binary's own folder, which outlives the temporary home.
class ProgramLookUp : public ::testing::Test {
protected:
    testing_support::TempHome home;
    fs::path own = *util::exe_dir();
    fs::path on_path = home.scratch() / "on-path";
    fs::path current = home.scratch() / "current";
    std::wstring old_path;
    wchar_t old_dir[MAX_PATH] = {};

    void SetUp() override {
        fs::create_directories(on_path);
        fs::create_directories(current);
        // 32767 wide characters is the largest size an environment value can have, so the whole
        // PATH fits.
        wchar_t buf[32767] = {};
        GetEnvironmentVariableW(L"PATH", buf, 32767);
        old_path = buf;
        // on_path goes first so it is searched before any folder already on PATH.
        SetEnvironmentVariableW(L"PATH", (on_path.wstring() + L";" + old_path).c_str());
        GetCurrentDirectoryW(MAX_PATH, old_dir);
        SetCurrentDirectoryW(current.c_str());
    }
    void TearDown() override {
        SetCurrentDirectoryW(old_dir);
        SetEnvironmentVariableW(L"PATH", old_path.c_str());
        std::error_code ec;
        fs::remove(own / "gw-look-up.exe", ec);
        fs::remove(own / "writer.log", ec);
    }
};

TEST_F(ProgramLookUp, TheCurrentFolderIsNeverSearched) {
    // Only the look-up is tested here; nothing is started, so the file just needs to exist under
    // that name.
    testing_support::write_bytes(current / "gw-look-up.exe", "MZ");
    EXPECT_FALSE(win::find_program("gw-look-up.exe"));
}

TEST_F(ProgramLookUp, PathIsSearchedAndTheProgramsOwnFolderComesFirst) {
    testing_support::write_bytes(on_path / "gw-look-up.exe", "MZ");
    EXPECT_EQ(win::find_program("gw-look-up.exe"), on_path / "gw-look-up.exe");
    // The same name now also exists in the program's own folder, which must win over PATH.
    testing_support::write_bytes(own / "gw-look-up.exe", "MZ");
    EXPECT_EQ(win::find_program("gw-look-up.exe"), own / "gw-look-up.exe");
}

TEST_F(ProgramLookUp, AProgramStartedByNameWorksInTheStartersFolder) {
    // A real program is copied under the looked-up name so that it can run and record its working
    // folder, read back below through harness::writer_runs.
    fs::copy_file(GW_FAKE_WRITER_EXE, own / "gw-look-up.exe", fs::copy_options::overwrite_existing);
    const std::string result = win::start_program_by_name("gw-look-up.exe");
    // The result is text: a started program gives a string beginning "Ok(Child { pid: ", and an
    // unknown name gives one beginning "Err(".
    EXPECT_EQ(result.rfind("Ok(Child { pid: ", 0), 0u) << result;
    // The child runs on its own, so its record is polled for until it appears.
    ASSERT_TRUE(harness::eventually([&] { return !harness::writer_runs(own).empty(); }));
    EXPECT_EQ(fs::path(utf::widen(harness::writer_runs(own)[0].working_dir)), own);
    EXPECT_EQ(win::start_program_by_name("gw-not-there.exe").rfind("Err(", 0), 0u);
}

}  // namespace
