/*
 * Checks which profile a window selects through its triggers. Each case builds a config from
 * trigger lists, compiles it and asks for the first profile matching a window title and image
 * path, expecting that profile's index or none for the default. The cases fix the trigger rules: a
 * regular expression searched anywhere in its subject, with each star turned into dot-star. A
 * value the pattern syntax rejects is compared whole for equality. Matching runs over UTF-8
 * characters, and an evaluation that exceeds the bound counts as no match and is listed in
 * over_bound.
 */
#include <gtest/gtest.h>

#include <optional>

#include "cfg.h"
#include "trigger_match.h"

using cfg::ProfileTrigger;
using cfg::ProfileTriggerKind;

namespace {

// One trigger of each kind: a title trigger searches the window title, a path trigger the whole
// image path, and a name trigger only the file name at the end of that path.
ProfileTrigger title(std::string v) { return {ProfileTriggerKind::WindowTitle, std::move(v)}; }
ProfileTrigger path(std::string v) { return {ProfileTriggerKind::BinaryPath, std::move(v)}; }
ProfileTrigger name(std::string v) { return {ProfileTriggerKind::BinaryName, std::move(v)}; }

// The file name of kNotepadPlusPlus also contains "notepad", so an unanchored lower-case name
// trigger matches both constants.
constexpr const char* kNotepad = R"(C:\Windows\notepad.exe)";
constexpr const char* kNotepadPlusPlus = R"(C:\Program Files\Notepad++\notepad++.exe)";

// repeated("ab", 3) gives "ababab"; a count of zero or less gives an empty string.
std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

struct MatchCase {
    const char* name;
    std::vector<std::vector<ProfileTrigger>> profiles;
    std::string title;
    std::string image_path;
    // An index into profiles, which is also the order they are pushed into the config.
    std::optional<size_t> wanted;  // index of the profile; none: "Default"
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class FirstMatchingProfile : public ::testing::TestWithParam<MatchCase> {};

TEST_P(FirstMatchingProfile, FollowsTheTriggerRules) {
    const MatchCase& c = GetParam();
    // Profiles are named "p0", "p1" and so on; only their triggers differ.
    cfg::Config config;
    for (size_t i = 0; i < c.profiles.size(); ++i)
        config.profiles.push_back(cfg::Profile{"p" + std::to_string(i), "P", "p.json", c.profiles[i]});
    const auto compiled = trigger_match::compile(config);
    const auto match = trigger_match::first_matching_profile(compiled, c.title, c.image_path);
    // Every case also expects over_bound to be empty, so none of these subjects reaches the bound,
    // not even the 20,000-character title or the path with 5,000 folders.
    EXPECT_EQ(match.profile, c.wanted) << "title=" << c.title << " image_path=" << c.image_path;
    EXPECT_TRUE(match.over_bound.empty());
}

// Worked examples: "*.exe" becomes ".*.exe", whose unescaped dot needs one character, so "xexe"
// matches and "exe" does not. An empty name value matches any file name, and "*" needs one to
// exist, so "C:\" fails. An empty image path has no name at all, yet a path trigger still searches
// it. "[abc" and "game (x86" are rejected and so must equal the subject. The last argument names
// each test after its case.
INSTANTIATE_TEST_SUITE_P(Cases, FirstMatchingProfile, ::testing::Values(
    MatchCase{"NoProfilesWantDefault", {}, "Untitled - Notepad", kNotepad, std::nullopt},
    MatchCase{"FirstListedProfileWins", {{name("nothing"), title("Notepad")}, {name("notepad.exe")}},
              "Untitled - Notepad", kNotepad, 0},
    MatchCase{"ProfileWithoutTriggersIsSkipped", {{}, {name("notepad")}}, "", kNotepad, 1},
    MatchCase{"NoTriggerMatches", {{name("game")}, {title("Game")}}, "Untitled - Notepad", kNotepad, std::nullopt},
    MatchCase{"EachKindHasItsSubject", {{title("notepad.exe"), name("Windows")}, {path("Windows")}},
              "Untitled - Notepad", kNotepad, 1},
    MatchCase{"SearchedAnywhere", {{title("pad")}}, "Untitled - Notepad", "", 0},
    MatchCase{"AnchorsAreHonoured", {{title("^Notepad")}}, "Untitled - Notepad", "", std::nullopt},
    MatchCase{"NameNotepadMatchesNotepadExe", {{name("notepad")}}, "", kNotepad, 0},
    MatchCase{"NameNotepadMatchesNotepadPlusPlus", {{name("notepad")}}, "", kNotepadPlusPlus, 0},
    MatchCase{"CapitalNotepadMissesNotepadExe", {{name("Notepad")}}, "", kNotepad, std::nullopt},
    MatchCase{"CapitalNotepadMissesNotepadPlusPlus", {{name("Notepad")}}, "", kNotepadPlusPlus, std::nullopt},
    MatchCase{"UnescapedDotMatchesAnyCharacter", {{name("game.exe")}}, "", R"(C:\Games\gameXexe)", 0},
    MatchCase{"StarExeMatchesOneCharacterBeforeExe", {{name("*.exe")}}, "", R"(C:\Games\xexe)", 0},
    MatchCase{"StarExeMissesBareExe", {{name("*.exe")}}, "", R"(C:\Games\exe)", std::nullopt},
    MatchCase{"EmptyValueMatchesEmptyTitle", {{title("")}}, "", "", 0},
    MatchCase{"StarMatchesEmptyTitle", {{title("*")}}, "", "", 0},
    MatchCase{"EmptyNameValueMatchesAnyFileName", {{name("")}}, "", kNotepad, 0},
    MatchCase{"StarNameValueNeedsAFileName", {{name("*")}}, "", R"(C:\)", std::nullopt},
    MatchCase{"EmptyImagePathHasNoName", {{name("")}, {name("*")}}, "x", "", std::nullopt},
    MatchCase{"EmptyImagePathIsSearchedAsPath", {{path("^$")}}, "x", "", 0},
    MatchCase{"StarPathMatchesEmptyImagePath", {{path("*")}}, "x", "", 0},
    MatchCase{"UnclosedBracketEqualsItself", {{title("[abc")}}, "[abc", "", 0},
    MatchCase{"UnclosedBracketIsNotSearched", {{title("[abc")}}, "x [abc", "", std::nullopt},
    MatchCase{"UnclosedParenthesisEqualsItself", {{name("game (x86")}}, "", R"(C:\game (x86)", 0},
    MatchCase{"UnclosedParenthesisMissesLongerName", {{title("game (x86")}}, "game (x86)", "", std::nullopt},
    MatchCase{"FallbackComparesTheStarUnchanged", {{title("[*")}}, "[*", "", 0},
    MatchCase{"FallbackIsNotAPattern", {{title("[*")}}, "[.*", "", std::nullopt},
    // \U is rejected by the pattern syntax: the value is compared whole.
    MatchCase{"RejectedEscapeEqualsThePath", {{path(R"(C:\Users\me\game.exe)")}}, "", R"(C:\Users\me\game.exe)", 0},
    MatchCase{"RejectedEscapeMissesOtherPaths", {{path(R"(C:\Users\me\game.exe)")}}, "",
              R"(D:\C:\Users\me\game.exe)", std::nullopt},
    // \W and \n are accepted: the value no longer matches the path it spells.
    MatchCase{"AcceptedEscapesKeepTheirMeaning", {{path(R"(C:\Windows\notepad.exe)")}}, "", kNotepad, std::nullopt},
    MatchCase{"EscapedBackslashesMatchAPath", {{path(R"(C:\\Games\\\w+\.exe)")}}, "", R"(C:\Games\doom.exe)", 0},
    MatchCase{"EscapedDotNeedsADot", {{path(R"(C:\\Games\\\w+\.exe)")}}, "", R"(C:\Games\doomXexe)", std::nullopt},
    // Characters, not bytes: each of these letters takes two or three bytes.
    MatchCase{"DotMatchesOneJapaneseCharacter", {{title("^ゲ.ム$")}}, "ゲーム", "", 0},
    MatchCase{"DotMatchesOneCyrillicCharacter", {{name("^Бл.кнот\\.exe$")}}, "", R"(C:\Apps\Блокнот.exe)", 0},
    MatchCase{"WordClassKnowsCyrillic", {{title("^\\w+$")}}, "Блокнот", "", 0},
    MatchCase{"CyrillicIsCaseSensitive", {{title("блокнот")}}, "Блокнот", "", std::nullopt},
    MatchCase{"CyrillicMatchesItself", {{title("Блокнот")}}, "Блокнот - заметки", "", 0},
    // Text that is not UTF-8: a pattern falls back to equality, a subject is searched with
    // each bad byte as one replacement character.
    MatchCase{"Latin1ValueEqualsItsBytes", {{title("caf\xE9")}}, "caf\xE9", "", 0},
    MatchCase{"Latin1ValueIsNotSearched", {{title("caf\xE9")}}, "caf\xE9 au lait", "", std::nullopt},
    MatchCase{"BrokenTitleIsSearched", {{title("game")}}, "game \xFF\xFE", "", 0},
    MatchCase{"BadByteIsOneCharacter", {{title("^a.b$")}}, "a\xFF" "b", "", 0},
    MatchCase{"BrokenPathStillHasAName", {{name("^x\\.exe$")}}, "", "C:\\\xC3\\x.exe", 0},
    // The bound on one match leaves room for ordinary patterns on long subjects.
    MatchCase{"LongTitleIsSearchedToItsEnd", {{title("*Chapter 9*")}}, std::string(20000, 'x') + "Chapter 9", "", 0},
    MatchCase{"RepeatedGroupOverManyWords", {{title("^(\\w+\\s?)+$")}}, repeated("word ", 200) + "end", "", 0},
    MatchCase{"LongPathIsSearched", {{path("*\\\\Games\\\\*")}}, "", "C:\\" + repeated("deep\\", 5000) + "Games\\x.exe", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Patterns whose backtracking grows exponentially with the subject: each would take seconds
// of CPU per evaluation without a bound.
TEST(MatchBound, ACostlyPatternCountsAsNoMatchAndIsNamed) {
    // The final "!" makes "^(a+)+$" fail only after trying a number of splits that grows
    // exponentially with the 244 letters, so that evaluation reaches the bound.
    const std::string subject = std::string(244, 'a') + "!";
    cfg::Config config;
    // Both triggers of the first profile exceed the bound on this subject; the second profile's
    // trigger matches its end at once.
    config.profiles.push_back(cfg::Profile{"slow", "Slow", "s.json", {title("^(a+)+$"), title("^(\\w+\\s?)+$")}});
    config.profiles.push_back(cfg::Profile{"fine", "Fine", "f.json", {title("a!$")}});
    const auto compiled = trigger_match::compile(config);

    const auto match = trigger_match::first_matching_profile(compiled, subject, kNotepad);
    // Exceeding the bound counts as no match, so the search moves on to profile 1. over_bound
    // lists each trigger that exceeded it as profile index and trigger index, in order.
    EXPECT_EQ(match.profile, 1u);
    EXPECT_EQ(match.over_bound, (std::vector<trigger_match::TriggerRef>{{0, 0}, {0, 1}}));
}

// Every star becomes ".*", so "**" turns into ".*.*", while dots, backslashes and brackets pass
// through unchanged.
TEST(PatternOf, TurnsEveryStarIntoDotStarAndNothingElse) {
    EXPECT_EQ(trigger_match::pattern_of(R"(*C:\a.b*[x]**)"), R"(.*C:\a.b.*[x].*.*)");
}

}  // namespace
