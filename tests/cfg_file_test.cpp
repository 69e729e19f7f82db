/*
 * Exercises reading and writing the configuration file on disk under a fresh `TempHome` for each
 * test, whose roaming folder holds `glidewarp/config/default-config.yml`. `load_or_create` is
 * expected to create the folders and write the serialized default when nothing exists, and
 * otherwise to read and parse the file. `save` is expected to recreate missing folders and leave
 * nothing but the file behind. Failures carry a chain: the path in context first, then a short
 * reason, then, for some failures, a detail.
 */
#include <gtest/gtest.h>

#include "cfg.h"
#include "os.h"
#include "temp_home.h"

#ifdef _WIN32
#include <windows.h>
#endif

using namespace cfg;
using testing_support::read_bytes;
using testing_support::TempHome;
using testing_support::write_bytes;

namespace {

class ConfigFile : public ::testing::Test {
protected:
    // Each test gets its own `TempHome`, and the first-load test depends on it starting with no
    // `glidewarp` folder.
    TempHome home;
    std::filesystem::path folder() const { return home.roaming() / "glidewarp" / "config"; }
    std::filesystem::path file() const { return folder() / "default-config.yml"; }
};

TEST_F(ConfigFile, LivesInTheRoamingFolder) {
    EXPECT_EQ(config_file_path(), file());
    EXPECT_EQ(config_dir(), folder());
}

TEST_F(ConfigFile, FirstLoadCreatesFoldersAndTheDefaultFile) {
    ASSERT_FALSE(std::filesystem::exists(home.roaming() / "glidewarp"));
    auto c = load_or_create();
    ASSERT_TRUE(c) << c.error().debug();
    EXPECT_EQ(*c, default_config());
    ASSERT_TRUE(std::filesystem::exists(file()));
    const std::string text = read_bytes(file());
    // The file's bytes equal `to_yaml` of the defaults exactly, so the first load writes the
    // serialized default and adds nothing to it.
    EXPECT_EQ(text, *to_yaml(default_config()));
    EXPECT_NE(text.find("\nprofiles: []\n"), std::string::npos);
    // The written text must not begin with a UTF-8 byte order mark.
    EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");

    // This second load finds the file just written and reads it instead of creating it, and it
    // must produce the same configuration.
    auto again = load_or_create();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *c);
}

TEST_F(ConfigFile, SaveRecreatesADeletedFolderAndLoadsBackEqual) {
    ASSERT_TRUE(load_or_create());
    // Removing the whole tree forces `save` to create the folders again.
    std::filesystem::remove_all(home.roaming() / "glidewarp");
    Config c = default_config();
    // A non-ASCII name, a bare `*` trigger and the negative baseline set below all have to survive
    // the trip through the file.
    c.profiles.push_back(Profile{"01J9Z3M5X8K2W4R6T7Y8V9B0C1", "Ünïcode", "*.json", {{ProfileTriggerKind::WindowTitle, "*"}}});
    c.turn_baseline = -3;
    ASSERT_TRUE(save(c));
    auto back = load_or_create();
    ASSERT_TRUE(back) << back.error().debug();
    EXPECT_EQ(*back, c);
    // Nothing but the file itself is left in the folder: no temporary files.
    size_t entries = 0;
    // Exactly one entry means the save's intermediate file did not stay behind in the folder.
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder())) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST_F(ConfigFile, ABrokenFileIsReportedWithItsPathAndNotOverwritten) {
    // This is an unclosed flow sequence. The chain holds three entries: the path context, "Bad
    // YAML data", and the parser's own detail.
    write_bytes(file(), "version: [\n");
    auto c = load_or_create();
    ASSERT_FALSE(c);
    const auto& chain = c.error().chain;
    ASSERT_EQ(chain.size(), 3u) << c.error().debug();
    EXPECT_EQ(chain[0], "failed to load config file: " + os::path_text(file()));
    EXPECT_EQ(chain[1], "Bad YAML data");
    // The file is left byte for byte, so a failed load never replaces a broken file with the
    // defaults.
    EXPECT_EQ(read_bytes(file()), "version: [\n");
}

TEST_F(ConfigFile, AnEmptyFileIsBadData) {
    // The file exists, so it is not treated as missing and recreated; its empty content is refused
    // as bad data.
    write_bytes(file(), "");
    auto c = load_or_create();
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().chain.at(1), "Bad YAML data");
}

TEST_F(ConfigFile, BytesThatAreNotUtf8CannotBeRead) {
    // The explicit length of 8 keeps the embedded NUL bytes. These bytes fail the read itself, so
    // the reason is a read failure rather than "Bad YAML data".
    write_bytes(file(), std::string("\xFF\xFEv\0e\0r\0", 8));
    auto c = load_or_create();
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().chain.at(1), "Failed to read configuration file");
}

// A valid file padded with a comment to `size` bytes.
std::string padded_config(size_t size) {
    std::string text = *to_yaml(default_config());
    text += "#";
    // `text.size()` already counts the '#', so the run of 'x's is `size` minus that minus one for
    // the final newline, and the result is exactly `size` bytes. `size` must exceed the YAML
    // length by at least two, or the subtraction wraps around.
    text += std::string(size - text.size() - 1, 'x');
    text += "\n";
    return text;
}

TEST_F(ConfigFile, AFileOverEightMebibytesIsRefused) {
    // 8 * 1024 * 1024 = 8388608 bytes; a file of exactly that size loads, and one byte more is
    // refused.
    constexpr size_t kBound = 8 * 1024 * 1024;
    write_bytes(file(), padded_config(kBound));
    auto at_bound = load_or_create();
    ASSERT_TRUE(at_bound) << at_bound.error().debug();

    write_bytes(file(), padded_config(kBound + 1));
    auto c = load_or_create();
    ASSERT_FALSE(c);
    ASSERT_EQ(c.error().chain.size(), 3u) << c.error().debug();
    EXPECT_EQ(c.error().chain[1], "Failed to read configuration file");
    // The third entry carries the size limit as the detail behind the read failure.
    EXPECT_EQ(c.error().chain[2], "the file is larger than 8 MiB");
}

#ifndef _WIN32
// The kernel's view of this process's memory opens as a regular file but fails the read.
TEST_F(ConfigFile, AFailedReadAfterOpeningIsAReadFailure) {
    // The folder is created first because the link is made inside it.
    std::filesystem::create_directories(folder());
    std::filesystem::create_symlink("/proc/self/mem", file());
    auto c = load_or_create();
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().chain.at(1), "Failed to read configuration file") << c.error().debug();
}
#endif

TEST_F(ConfigFile, AFolderInTheWayFailsTheCreation) {
    // A regular file where the `glidewarp` folder belongs makes directory creation fail, both for
    // loading and for saving.
    write_bytes(home.roaming() / "glidewarp", "a file where the folder belongs");
    auto c = load_or_create();
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().chain.at(1), "Failed to create directory") << c.error().debug();
    auto s = save(default_config());
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().chain.at(0), "failed to save config file: " + os::path_text(file()));
    EXPECT_EQ(s.error().chain.at(1), "Failed to create directory");
}

TEST_F(ConfigFile, AFailedReplaceLeavesNoTemporaryFileBehind) {
    // A non-empty folder at the file's own path keeps the final replace from putting the file
    // there. The single entry left is that folder, so the intermediate file was removed.
    std::filesystem::create_directories(file() / "in-the-way");
    auto s = save(default_config());
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().chain.at(1), "Failed to write configuration file") << s.error().debug();
    size_t entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder())) ++entries;
    EXPECT_EQ(entries, 1u);
}

#ifdef _WIN32
// Another program holding the file open without delete sharing makes the replace fail:
// the save reports it and the previous content stays whole.
TEST_F(ConfigFile, AFailedSaveLeavesThePreviousFileUntouched) {
    Config first = default_config();
    first.rawaccel_dir = "first";
    ASSERT_TRUE(save(first));
    const std::string before = read_bytes(file());

    // The handle shares only reading, so replacing the file fails while it is open.
    HANDLE h = CreateFileW(file().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Config second = first;
    second.rawaccel_dir = "second";
    auto s = save(second);
    // The handle is closed right after the save, before any assertion can end the test early.
    CloseHandle(h);

    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().chain.at(1), "Failed to write configuration file") << s.error().debug();
    // The bytes are unchanged and load back as `first`, so the failed save did not disturb the
    // earlier content.
    EXPECT_EQ(read_bytes(file()), before);
    auto back = load_or_create();
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, first);
}
#endif

}  // namespace
