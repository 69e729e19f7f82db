/*
 * Tests reading and writing the sensitivity stored as "Output DPI" in the first profile of a JSON
 * settings file, where sensitivity is that value divided by 1000. Each fixture test gets its own
 * temporary directory holding settings.json, which is removed afterwards. Each test counts the
 * directory's entries to show that a write leaves no temporary file. Reads and writes fail the
 * same way, with an outer message over one detail, and a failed write leaves the file's bytes
 * untouched. Because a write re-serialises the whole document with sorted keys, the tests pin the
 * exact output text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "os.h"
#include "settings_file.h"
#include "temp_home.h"

#ifdef _WIN32
#include <windows.h>

#include "win_gui/handle.h"
#else
#include <sys/resource.h>

#include <csignal>
#endif

using testing_support::read_bytes;
using testing_support::write_bytes;

namespace {

class SettingsFile : public ::testing::Test {
protected:
    std::filesystem::path dir = testing_support::make_temp_dir();
    std::filesystem::path file = dir / "settings.json";
    // The same location as a string, the form that read_sensitivity and write_sensitivity take.
    std::string path = os::path_text(file);

    ~SettingsFile() override {
        // The error_code overload keeps cleanup from throwing inside the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    size_t files_in_dir() const {
        // After any write this must be 1: the settings file alone.
        size_t n = 0;
        for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++n;
        return n;
    }
};

std::string one_profile(std::string_view dpi_member) {
    // dpi_member is pasted right after the name member, so it must carry its own leading comma.
    return R"({"profiles": [{"name": "default")" + std::string(dpi_member) + "}]}";
}

TEST_F(SettingsFile, ReadsOutputDpiOfTheFirstProfileOverAThousand) {
    struct Case {
        std::string text;
        double sensitivity;
    };
    // The sensitivity is Output DPI / 1000, so 800 gives 0.8. The uint64_t maximum and int64_t
    // minimum are accepted, and 1e23 is read as a double. Only the first profile counts (500 gives
    // 0.5), a repeated key keeps its last value (2000 gives 2.0), and white space around the
    // document is allowed.
    const Case cases[] = {
        {one_profile(R"(, "Output DPI": 800)"), 0.8},
        {one_profile(R"(, "Output DPI": -400)"), -0.4},
        {one_profile(R"(, "Output DPI": 1e3)"), 1.0},
        {one_profile(R"(, "Output DPI": 1250.0)"), 1.25},
        {one_profile(R"(, "Output DPI": 18446744073709551615)"), 18446744073709551615.0 / 1000},
        {one_profile(R"(, "Output DPI": -9223372036854775808)"), -9223372036854775808.0 / 1000},
        {one_profile(R"(, "Output DPI": 100000000000000000000000)"), 1e23 / 1000},
        {R"({"profiles": [{"Output DPI": 500}, {"Output DPI": 900}], "other": [1, 2]})", 0.5},
        {R"({"profiles": [{"Output DPI": 1, "Output DPI": 2000}]})", 2.0},
        {" \r\n\t{\"profiles\":[{\"Output DPI\":1500}]}\n\n", 1.5},
    };
    for (const Case& c : cases) {
        write_bytes(file, c.text);
        auto s = read_sensitivity(path);
        ASSERT_TRUE(s) << c.text << "\n" << s.error().debug();
        EXPECT_EQ(*s, c.sensitivity) << c.text;
    }
}

// Each outermost message with the document that leads to it; reading and writing fail alike,
// and the failed write leaves the bytes as they were.
TEST_F(SettingsFile, UnusableFilesFailWithTheirMessageAndAreNotWritten) {
    struct Case {
        std::string text;
        const char* message;
    };
    // "value not found in json" covers documents that parse but lack a first profile object with a
    // numeric Output DPI. "Error parsing file" covers text that is not strict JSON, including a
    // byte-order mark, trailing text, 1e400, comments, a lone surrogate escape and 100000-deep
    // nesting. The last three cases fail as read errors before any parsing.
    const Case cases[] = {
        {R"({"profiles": []})", "value not found in json"},
        {one_profile(R"(, "Output DPI": "800")"), "value not found in json"},
        {R"([{"profiles": [{"Output DPI": 800}]}])", "value not found in json"},
        {R"({"Profiles": [{"Output DPI": 800}]})", "value not found in json"},
        {R"({"profiles": {"Output DPI": 800}})", "value not found in json"},
        {R"({"profiles": [[{"Output DPI": 800}], {"Output DPI": 800}]})", "value not found in json"},
        {"\xEF\xBB\xBF" + one_profile(R"(, "Output DPI": 800)"), "Error parsing file"},
        {R"({"profiles": [{"Output DPI": 800},]})", "Error parsing file"},
        {one_profile(R"(, "Output DPI": 800)") + " {}", "Error parsing file"},
        {"", "Error parsing file"},
        {one_profile(R"(, "Output DPI": 1e400)"), "Error parsing file"},
        {one_profile(R"(, "Output DPI": NaN)"), "Error parsing file"},
        {one_profile(R"(, "Output DPI": 800 /* comment */)"), "Error parsing file"},
        {one_profile(R"(, "Output DPI": 800, "x": "\ud800")"), "Error parsing file"},
        {std::string(100000, '[') + std::string(100000, ']'), "Error parsing file"},
        {std::string(100000, '{'), "Error parsing file"},
        {one_profile(", \"Output DPI\": 800, \"name\": \"caf\xE9\""), "Error reading file"},
        {one_profile(", \"Output DPI\": 800, \"x\": \"\xED\xA0\x80\""), "Error reading file"},
        {one_profile(", \"Output DPI\": 800") + "\xFF", "Error reading file"},
    };
    for (const Case& c : cases) {
        // Some texts run to 200000 characters, so failure output shows only their first 80.
        const std::string shown = c.text.substr(0, 80);
        write_bytes(file, c.text);
        auto r = read_sensitivity(path);
        ASSERT_FALSE(r) << shown;
        // Entry 0 is the outer message compared below; entry 1 is the nonempty detail under it.
        ASSERT_EQ(r.error().chain.size(), 2u) << shown << "\n" << r.error().debug();
        EXPECT_EQ(r.error().message(), c.message) << shown;
        EXPECT_FALSE(r.error().chain[1].empty());

        // A write fails with the same outer message and must leave the bytes as written, with no
        // second entry in the directory.
        auto w = write_sensitivity(path, 2.0);
        ASSERT_FALSE(w) << shown;
        EXPECT_EQ(w.error().message(), c.message) << shown;
        EXPECT_EQ(read_bytes(file), c.text) << shown;
        EXPECT_EQ(files_in_dir(), 1u);
    }
}

TEST_F(SettingsFile, AMissingFileCannotBeOpenedAndIsNotCreated) {
    auto r = read_sensitivity(path);
    ASSERT_FALSE(r);
    ASSERT_EQ(r.error().chain.size(), 2u);
    EXPECT_EQ(r.error().message(), "Error opening file");

    auto w = write_sensitivity(path, 1.0);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().message(), "Error opening file");
    // A write must open an existing file, never create one.
    EXPECT_FALSE(std::filesystem::exists(file));
}

#ifndef _WIN32
// The kernel's view of this process's memory opens as a regular file but fails the read.
TEST_F(SettingsFile, AFailedReadAfterOpeningIsAReadError) {
    // The symlink makes the settings path resolve to that file.
    std::filesystem::create_symlink("/proc/self/mem", file);
    auto r = read_sensitivity(path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Error reading file");
}
#endif

TEST_F(SettingsFile, WritingStoresTheProductAsADoubleAndSortsEveryObject) {
    // Only the first profile's Output DPI changes, to 1.25 * 1000 = 1250.0 as a double. The second
    // profile keeps its integer 1000, and every object's keys come out sorted with two-space
    // indentation.
    write_bytes(file, R"({"version": "1.6", "profiles": [{"name": "default", "Output DPI": 1000,
        "accel": {"mode": "classic", "cap": 0}}, {"Output DPI": 1000}], "devices": []})");
    ASSERT_TRUE(write_sensitivity(path, 1.25));
    const std::string first = read_bytes(file);
    EXPECT_EQ(first, R"({
  "devices": [],
  "profiles": [
    {
      "Output DPI": 1250.0,
      "accel": {
        "cap": 0,
        "mode": "classic"
      },
      "name": "default"
    },
    {
      "Output DPI": 1000
    }
  ],
  "version": "1.6"
})");
    EXPECT_EQ(*read_sensitivity(path), 1.25);

    // Writing the same value again must reproduce identical bytes and still leave a single file.
    ASSERT_TRUE(write_sensitivity(path, 1.25));
    EXPECT_EQ(read_bytes(file), first);
    EXPECT_EQ(files_in_dir(), 1u);
}

TEST_F(SettingsFile, AFirstProfileWithoutOutputDpiGainsIt) {
    // Reading fails while Output DPI is missing, but writing adds it: 0.5 * 1000 gives 500.0,
    // which sorts before "name".
    write_bytes(file, R"({"profiles": [{"name": "default"}]})");
    auto before = read_sensitivity(path);
    ASSERT_FALSE(before);
    EXPECT_EQ(before.error().message(), "value not found in json");

    ASSERT_TRUE(write_sensitivity(path, 0.5));
    EXPECT_EQ(read_bytes(file), "{\n  \"profiles\": [\n    {\n      \"Output DPI\": 500.0,\n      \"name\": \"default\"\n    }\n  ]\n}");
    EXPECT_EQ(*read_sensitivity(path), 0.5);
}

TEST_F(SettingsFile, ASensitivityWithoutAFiniteProductIsRefused) {
    const std::string text = one_profile(R"(, "Output DPI": 1000)");
    // The product is s * 1000. The infinities and NaN stay non-finite, and 1e306 * 1000 = 1e309
    // overflows a double, so each write is refused. The file is reset before every try.
    for (const double s : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(), 1e306}) {
        write_bytes(file, text);
        auto w = write_sensitivity(path, s);
        ASSERT_FALSE(w) << s;
        EXPECT_FALSE(w.error().message().empty());
        EXPECT_EQ(read_bytes(file), text) << s;
    }
    // Neither clamped nor rounded otherwise.
    ASSERT_TRUE(write_sensitivity(path, -1e300));
    // -1e300 * 1000 = -1e303 is finite, so it is stored and reads back as -1e303 / 1000.
    EXPECT_EQ(*read_sensitivity(path), -1e303 / 1000);
}

// A small settings file of the usual shape, after one write: every member kept, keys in byte
// order, numbers as read or in their shortest form, strings escaped only where needed.
TEST_F(SettingsFile, GoldenTextAfterAWrite) {
    // After the write, keys sort by bytes: uppercase "Devices" precedes lowercase keys, and
    // "Ünits", with UTF-8 bytes above ASCII, comes last. The repeated "name" keeps "renamed",
    // while -0.0, 1e-7, 0.00001 and 1e16 keep their written form. Output DPI becomes 1.6 * 1000 =
    // 1600.0.
    write_bytes(file, R"({
    "version": "1.6.1",
    "### Notes ###": "Speeds are in counts/ms.\nTabs\tstay escaped; \u001f too; slashes / and é stay.",
    "defaultDeviceConfig": {"disable": false, "DPI": 0, "pollingRate": 0, "setExtraInfo": false},
    "profiles": [
        {
            "name": "default",
            "Output DPI": 1000,
            "Y/X ratio": 1.0,
            "lrSensRatio": 1.0,
            "Degrees of rotation": -0.0,
            "speedCap": 1e-7,
            "smallest": 0.00001,
            "bigCount": 18446744073709551615,
            "offset": -3,
            "accel": {"mode": "classic", "gain": true, "acceleration": 0.005, "exponent": 2.0,
                      "cap": {"x": 15.0, "y": 1.5}, "data": [], "limit": 1e16, "nothing": null},
            "Ünits": "ms",
            "name": "renamed"
        },
        {"name": "second", "Output DPI": 800.5, "tags": ["a", "B", {}]}
    ],
    "devices": [],
    "Devices": [{"id": "HID\\VID_046D&PID_C08B", "config": "default"}]
})");
    ASSERT_TRUE(write_sensitivity(path, 1.6));
    EXPECT_EQ(read_bytes(file), R"({
  "### Notes ###": "Speeds are in counts/ms.\nTabs\tstay escaped; \u001f too; slashes / and é stay.",
  "Devices": [
    {
      "config": "default",
      "id": "HID\\VID_046D&PID_C08B"
    }
  ],
  "defaultDeviceConfig": {
    "DPI": 0,
    "disable": false,
    "pollingRate": 0,
    "setExtraInfo": false
  },
  "devices": [],
  "profiles": [
    {
      "Degrees of rotation": -0.0,
      "Output DPI": 1600.0,
      "Y/X ratio": 1.0,
      "accel": {
        "acceleration": 0.005,
        "cap": {
          "x": 15.0,
          "y": 1.5
        },
        "data": [],
        "exponent": 2.0,
        "gain": true,
        "limit": 1e16,
        "mode": "classic",
        "nothing": null
      },
      "bigCount": 18446744073709551615,
      "lrSensRatio": 1.0,
      "name": "renamed",
      "offset": -3,
      "smallest": 0.00001,
      "speedCap": 1e-7,
      "Ünits": "ms"
    },
    {
      "Output DPI": 800.5,
      "name": "second",
      "tags": [
        "a",
        "B",
        {}
      ]
    }
  ],
  "version": "1.6.1"
})");
}

#ifndef _WIN32
// A full disk half way through the write, as the file-size limit makes it: the old file
// must stay whole, with no temporary file left beside it.
TEST_F(SettingsFile, AWriteThatFailsHalfWayLeavesTheOldFileWhole) {
    // The text is over 4000 bytes, so any rewrite must cross the 1024-byte limit set below.
    const std::string text = one_profile(R"(, "Output DPI": 1000, "notes": ")" + std::string(4000, 'x') + "\"");
    write_bytes(file, text);

    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which would end the process, so ignoring it turns
    // the write into a failing system call. The limit and handler are restored before any
    // assertion can return early.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto w = write_sensitivity(path, 2.0);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(w);
    // The system's text alone, without context around it.
    EXPECT_EQ(w.error().chain.size(), 1u) << w.error().debug();
    EXPECT_NE(w.error().message().find("os error"), std::string::npos) << w.error().message();
    EXPECT_EQ(read_bytes(file), text);
    EXPECT_EQ(files_in_dir(), 1u);
}
#else
// The file is open elsewhere without delete sharing, so it cannot be replaced.
TEST_F(SettingsFile, AWriteThatCannotReplaceTheFileLeavesItWhole) {
    const std::string text = one_profile(R"(, "Output DPI": 1000)");
    write_bytes(file, text);
    // The share mode lacks FILE_SHARE_DELETE, so the file cannot be deleted or renamed over while
    // this handle stays open.
    file_handle held(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    auto w = write_sensitivity(path, 2.0);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().chain.size(), 1u) << w.error().debug();
    EXPECT_NE(w.error().message().find("os error"), std::string::npos) << w.error().message();
    held.reset();
    EXPECT_EQ(read_bytes(file), text);
    EXPECT_EQ(files_in_dir(), 1u);
}

// RawAccel's program may hold the file open for writing and deleting while the GUI reads it.
TEST_F(SettingsFile, ReadsAFileThatIsOpenForWritingElsewhere) {
    write_bytes(file, one_profile(R"(, "Output DPI": 700)"));
    // Windows admits a second open only if its share mode allows this handle's write and delete
    // access, so the read must share both.
    file_handle held(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    auto s = read_sensitivity(path);
    ASSERT_TRUE(s) << s.error().debug();
    EXPECT_EQ(*s, 0.7);
}
#endif

TEST(SettingsDocument, ParsingKeepsIntegerKindsAndRejectsDeepNesting) {
    // "f" is a float although 1e3 is integral, so the number kind follows the text's form.
    auto doc = parse_settings(R"({"u": 18446744073709551615, "i": -1, "f": 1e3, "z": -0})");
    ASSERT_TRUE(doc);
    EXPECT_TRUE((*doc)["u"].is_number_unsigned());
    EXPECT_TRUE((*doc)["i"].is_number_integer());
    EXPECT_TRUE((*doc)["f"].is_number_float());

    // 128 levels of nesting parse; 129 are refused as a parse error.
    const std::string nested_128 = std::string(128, '[') + std::string(128, ']');
    EXPECT_TRUE(parse_settings(nested_128));
    const auto nested_129 = parse_settings("[" + nested_128 + "]");
    ASSERT_FALSE(nested_129);
    EXPECT_EQ(nested_129.error().message(), "Error parsing file");
}

TEST(SettingsDocument, AFailedSetLeavesTheDocumentAlone) {
    auto doc = parse_settings(R"({"profiles": [{"Output DPI": 1000}]})");
    ASSERT_TRUE(doc);
    const nlohmann::json before = *doc;
    // NaN has no finite product, so the set fails. The document must still equal its copy, and
    // Output DPI must stay an unsigned integer.
    EXPECT_FALSE(set_sensitivity(*doc, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(*doc, before);
    EXPECT_TRUE((*doc)["profiles"][0]["Output DPI"].is_number_unsigned());
}

}  // namespace
