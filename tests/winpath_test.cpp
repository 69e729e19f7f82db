/*
 * Checks winpath::join and winpath::file_name against tables of cases, each a plain struct passed
 * through gtest value parameters. Join covers separators, drives, rooted and absolute parts, UNC
 * shares and verbatim folders. File_name covers which paths yield a final name and which yield
 * none.
 */
#include <gtest/gtest.h>

#include "winpath.h"

namespace {

// The folder and the part to join, and the expected result.
struct JoinCase {
    const char* folder;
    const char* part;
    const char* joined;
};

class Join : public ::testing::TestWithParam<JoinCase> {};

// The message echoes both inputs, since one case fails among many.
TEST_P(Join, FollowsWindowsRules) {
    const JoinCase& c = GetParam();
    EXPECT_EQ(winpath::join(c.folder, c.part), c.joined) << "folder=" << c.folder << " part=" << c.part;
}

// A trailing separator of either kind is kept and not doubled. An empty folder yields the part
// alone, and the drive-only folder "C:" gets no separator. ".." stays unresolved except under a
// verbatim folder, where "..\..\.." stops at the drive root and an empty part leaves a trailing
// backslash.
INSTANTIATE_TEST_SUITE_P(Cases, Join, ::testing::Values(
    JoinCase{R"(C:\RawAccel)", "settings.json", R"(C:\RawAccel\settings.json)"},
    JoinCase{R"(C:\RawAccel\)", "settings.json", R"(C:\RawAccel\settings.json)"},
    JoinCase{R"(C:\RawAccel/)", "settings.json", R"(C:\RawAccel/settings.json)"},
    JoinCase{R"(C:\)", "RawAccel", R"(C:\RawAccel)"},
    JoinCase{R"(D:\Tools)", "RawAccel", R"(D:\Tools\RawAccel)"},
    JoinCase{".", "RawAccel", R"(.\RawAccel)"},
    JoinCase{"", "settings.json", "settings.json"},
    JoinCase{"C:", "settings.json", "C:settings.json"},
    JoinCase{"relative", "x.json", R"(relative\x.json)"},
    JoinCase{R"(C:\a)", R"(..\b.json)", R"(C:\a\..\b.json)"},
    // an absolute part, or one with a drive, replaces the folder
    JoinCase{R"(C:\RawAccel)", R"(D:\Games\fast.json)", R"(D:\Games\fast.json)"},
    JoinCase{R"(C:\RawAccel)", "D:fast.json", "D:fast.json"},
    JoinCase{R"(C:\RawAccel)", R"(\\server\share\fast.json)", R"(\\server\share\fast.json)"},
    JoinCase{R"(C:\RawAccel)", R"(\\?\D:\fast.json)", R"(\\?\D:\fast.json)"},
    // a rooted part keeps only the folder's drive
    JoinCase{R"(C:\RawAccel)", R"(\fast.json)", R"(C:\fast.json)"},
    JoinCase{R"(C:\RawAccel)", "/fast.json", "C:/fast.json"},
    JoinCase{R"(\\server\share\RawAccel)", R"(\fast.json)", R"(\\server\share\fast.json)"},
    JoinCase{"RawAccel", R"(\fast.json)", R"(\fast.json)"},
    JoinCase{R"(\\server\share)", "x.json", R"(\\server\share\x.json)"},
    // a verbatim folder resolves the part's "." and ".."
    JoinCase{R"(\\?\C:\RawAccel)", R"(sub\..\x.json)", R"(\\?\C:\RawAccel\x.json)"},
    JoinCase{R"(\\?\C:\RawAccel)", R"(.\x.json)", R"(\\?\C:\RawAccel\x.json)"},
    JoinCase{R"(\\?\C:\RawAccel)", R"(..\..\..\x.json)", R"(\\?\C:\x.json)"},
    JoinCase{R"(\\?\C:\RawAccel)", R"(\x.json)", R"(\\?\C:\x.json)"},
    JoinCase{R"(\\?\C:\RawAccel)", "", R"(\\?\C:\RawAccel\)"},
    JoinCase{R"(\\?\UNC\server\share\dir)", "x.json", R"(\\?\UNC\server\share\dir\x.json)"}));

// A null name means the path must yield no name at all.
struct NameCase {
    const char* path;
    const char* name;  // nullptr: none
};

class FileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileName, IsTheLastOrdinaryComponent) {
    const NameCase& c = GetParam();
    auto got = winpath::file_name(c.path);
    if (!c.name) {
        EXPECT_FALSE(got.has_value()) << c.path;
    } else {
        ASSERT_TRUE(got.has_value()) << c.path;
        EXPECT_EQ(*got, c.name);
    }
}

// A trailing separator is skipped, giving "dir". An empty path, a bare root and a path ending in
// ".." all give no name.
INSTANTIATE_TEST_SUITE_P(Cases, FileName, ::testing::Values(
    NameCase{R"(C:\Windows\notepad.exe)", "notepad.exe"},
    NameCase{"notepad.exe", "notepad.exe"},
    NameCase{R"(C:\Games\dir\)", "dir"},
    NameCase{"C:/Games/game.exe", "game.exe"},
    NameCase{"", nullptr},
    NameCase{R"(C:\)", nullptr},
    NameCase{R"(C:\Games\..)", nullptr}));

}  // namespace
