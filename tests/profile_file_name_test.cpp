/*
 * Tests for turning a profile name typed by the user into a file name, and for placing that file
 * beside an existing settings file. safe_file_name replaces separators, colons, control characters
 * and the other forbidden characters with underscores, strips trailing dots and blanks, prefixes
 * device names with an underscore and falls back to "profile" when nothing is left.
 * new_profile_file_name joins the safe name, a hyphen, the id and ".json". sibling_path puts a
 * file name in place of a path's last component, and stays_in_folder checks that a destination is
 * a plain file directly in the source's folder. The last test combines the three: no name may lead
 * the result out of the source's folder.
 */
#include <gtest/gtest.h>

#include "profile_file_name.h"

namespace {

constexpr const char* kId = "01J9Z3M5X8K2W4R6T7Y8V9B0C1";

TEST(ProfileFileName, NamesAreMadeSafeFileNames) {
    struct Case {
        const char* name;
        const char* safe;
    };
    // Worked example: "nul." loses its trailing dot to become "nul", which is a device name and so
    // becomes "_nul"; "COM10" is not a device name and stays unchanged.
    const Case cases[] = {
        // Ordinary names stay.
        {"Valorant", "Valorant"},
        {"My Game 2", "My Game 2"},
        {"v1.5 (beta) [x] #1 & 50%", "v1.5 (beta) [x] #1 & 50%"},
        {"\xC3\x9C" "berprofil", "\xC3\x9C" "berprofil"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {" leading", " leading"},
        {"CONSOLE", "CONSOLE"},
        {"COM10", "COM10"},
        {"nul_", "nul_"},
        {".hidden", ".hidden"},
        // Separators, streams and the other forbidden characters.
        {"a/b\\c", "a_b_c"},
        {"../../Windows/evil", ".._.._Windows_evil"},
        {"C:\\x", "C__x"},
        {"file:stream", "file_stream"},
        {"<>:\"/\\|?*", "_________"},
        {"tab\there\nnew\x01\x1F", "tab_here_new__"},
        // Trailing dots and blanks, and what is left empty.
        {"name. . ", "name"},
        {"", "profile"},
        {".", "profile"},
        {"..", "profile"},
        {"  ", "profile"},
        // Device names, with an extension and in any case.
        {"CON", "_CON"},
        {"nul.txt", "_nul.txt"},
        {"nul.", "_nul"},
        {"Com1", "_Com1"},
        {"lpt9.tar.gz", "_lpt9.tar.gz"},
        {"aux .x", "_aux .x"},
        {"PRN", "_PRN"},
        {"com0", "_com0"},
        {"COM\xC2\xB9", "_COM\xC2\xB9"},
        {"LPT\xC2\xB3.json", "_LPT\xC2\xB3.json"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(safe_file_name(c.name), c.safe) << c.name;
        // The mapping must be idempotent: applying it to an already safe name gives the same name
        // back.
        EXPECT_EQ(safe_file_name(c.safe), c.safe) << c.safe;
    }
}

TEST(ProfileFileName, NewFileNameIsSafeNameIdAndExtension) {
    EXPECT_EQ(new_profile_file_name("My Game", kId), std::string("My Game-") + kId + ".json");
    EXPECT_EQ(new_profile_file_name("", kId), std::string("profile-") + kId + ".json");
    EXPECT_EQ(new_profile_file_name("nul.txt", kId), std::string("_nul.txt-") + kId + ".json");
    EXPECT_EQ(new_profile_file_name("..\\x", kId), std::string(".._x-") + kId + ".json");
}

TEST(ProfileFileName, SiblingPathReplacesTheLastComponent) {
    struct Case {
        const char* source;
        const char* sibling;
    };
    const Case cases[] = {
        {"C:\\RawAccel\\settings.json", "C:\\RawAccel\\new.json"},
        {"D:\\other folder\\x.json", "D:\\other folder\\new.json"},
        {"C:/RawAccel/settings.json", "C:/RawAccel/new.json"},
        {"\\\\server\\share\\dir\\s.json", "\\\\server\\share\\dir\\new.json"},
        {"\\\\?\\C:\\RawAccel\\s.json", "\\\\?\\C:\\RawAccel\\new.json"},
        {"settings.json", "new.json"},
        {"C:\\", "C:\\new.json"},
        {"C:\\RawAccel\\..", "C:\\RawAccel\\..\\new.json"},
    };
    // The source's separator style and prefix are kept; a source with no separator gives the bare
    // name, and a root or a trailing ".." is kept with the name appended after it.
    for (const Case& c : cases) EXPECT_EQ(sibling_path(c.source, "new.json"), c.sibling) << c.source;
}

TEST(ProfileFileName, DestinationMustStayInTheSourceFolder) {
    const char* source = "C:\\RawAccel\\settings.json";
    struct Case {
        const char* destination;
        bool stays;
    };
    const Case cases[] = {
        {"C:\\RawAccel\\My Game-01J.json", true},
        {"C:\\RawAccel\\_nul.txt-01J.json", true},
        {"C:\\RawAccel\\..\\x.json", false},
        {"C:\\RawAccel\\sub\\x.json", false},
        {"C:\\Other\\x.json", false},
        {"c:\\rawaccel\\x.json", false},
        {"C:\\RawAccel\\x.json:stream", false},
        {"C:\\RawAccel\\nul.json", false},
        {"C:\\RawAccel\\x.json.", false},
        {"C:\\RawAccel\\x.json ", false},
        {"C:\\RawAccel\\", false},
        {"C:\\RawAccel", false},
        {"C:\\RawAccel\\x/y.json", false},
        {"x.json", false},
        {"", false},
    };
    // The folder must match exactly, including case, and the file part must have no stream colon,
    // device name, trailing dot or blank, or further separator.
    for (const Case& c : cases) EXPECT_EQ(stays_in_folder(source, c.destination), c.stays) << c.destination;

    // Whatever the user types, the new file lands beside the source.
    for (const char* name : {"../../Windows/System32/evil", "C:\\evil", "\\\\server\\share\\x", "a:b", "CON", "..",
                             "", "x\x01y", "\xE6\x97\xA5"}) {
        // The sources include a prefixed path, a bare file name and a drive root, so the check is
        // also made where sibling_path appends rather than replaces.
        for (const char* from : {source, "\\\\?\\C:\\RawAccel\\s.json", "settings.json", "C:\\"}) {
            const std::string destination = sibling_path(from, new_profile_file_name(name, kId));
            EXPECT_TRUE(stays_in_folder(from, destination)) << name << " from " << from << ": " << destination;
        }
    }
}

}  // namespace
