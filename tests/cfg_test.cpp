/*
 * Tests the configuration model and its YAML form: the exact text `to_yaml` writes, round trips of
 * many awkward strings through `from_yaml`, and the quoting style chosen for each kind of value.
 * They also check read errors by message prefix, hostile inputs, the nesting and alias limits, and
 * field-by-field equality and the debug text. Defaults, joining profile files to the RawAccel
 * folder, and SHA-256 fingerprints of profile files complete the set. Most tests start from
 * `shooter_config` and change one field.
 */
#include <gtest/gtest.h>

#include "cfg.h"
#include "hostile_config.h"
#include "os.h"
#include "sha256.h"
#include "temp_home.h"
#include "winpath.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace cfg;

namespace {

// This is the shared base for the tests. Its second trigger is the `WindowTitle` one, which the
// round-trip test overwrites by index.
Config shooter_config() {
    Config c = default_config();
    c.rawaccel_dir = R"(C:\Tools\RawAccel)";
    c.profiles.push_back(Profile{"01J9Z3M5X8K2W4R6T7Y8V9B0C1",
                                 "Shooter",
                                 R"(C:\Tools\RawAccel\shooter.json)",
                                 {{ProfileTriggerKind::BinaryName, "game.exe"},
                                  {ProfileTriggerKind::WindowTitle, "*Shooter*"}}});
    return c;
}

TEST(ConfigText, MatchesTheDocumentedForm) {
    // `'*Shooter*'` is single-quoted because a plain scalar starting with `*` would be read as an
    // alias in YAML, while the backslash paths and `game.exe` stay plain.
    const char* expected =
        "version: 1\n"
        "disable_when_glidewarp_gui_is: false\n"
        "disable_when_glidewarp_gui_is_kind: ActiveWindow\n"
        "rawaccel_dir: C:\\Tools\\RawAccel\n"
        "profiles:\n"
        "- id: 01J9Z3M5X8K2W4R6T7Y8V9B0C1\n"
        "  name: Shooter\n"
        "  file: C:\\Tools\\RawAccel\\shooter.json\n"
        "  triggers:\n"
        "  - kind: BinaryName\n"
        "    value: game.exe\n"
        "  - kind: WindowTitle\n"
        "    value: '*Shooter*'\n"
        "default_profile_file: settings.json\n"
        "start_minimized: false\n"
        "turn_baseline: 0\n"
        "experimental: false\n"
        "sens_matcher_crosshair: false\n";
    auto text = to_yaml(shooter_config());
    ASSERT_TRUE(text) << text.error().debug();
    EXPECT_EQ(*text, expected);
}

TEST(ConfigText, EmptyListsAreWrittenOnTheKeyLine) {
    Config c = default_config();
    c.rawaccel_dir = R"(C:\Program Files\RawAccel)";
    auto text = to_yaml(c);
    ASSERT_TRUE(text);
    // An empty list is written as `[]` on its key's line, and a path containing a space still
    // needs no quotes.
    EXPECT_NE(text->find("\nprofiles: []\n"), std::string::npos) << *text;
    EXPECT_NE(text->find("\nrawaccel_dir: C:\\Program Files\\RawAccel\n"), std::string::npos) << *text;

    c.profiles.push_back(Profile{"a", "b", "c.json", {}});
    text = to_yaml(c);
    ASSERT_TRUE(text);
    // An empty trigger list inside a profile is also written inline, at the profile's two-space
    // indent.
    EXPECT_NE(text->find("\n  triggers: []\n"), std::string::npos) << *text;
}

TEST(ConfigText, NegativeBaselineKeepsItsSign) {
    Config c = shooter_config();
    c.turn_baseline = -12345;
    auto text = to_yaml(c);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("\nturn_baseline: -12345\n"), std::string::npos);
    auto back = from_yaml(*text);
    ASSERT_TRUE(back) << back.error().debug();
    EXPECT_EQ(back->turn_baseline, -12345);
}

class RoundTrip : public ::testing::TestWithParam<std::string> {};

// The same string goes into every string field at once. The text must contain no carriage return
// and must end with a newline, then read back equal to the source.
TEST_P(RoundTrip, EveryStringLoadsBackUnchanged) {
    const std::string& s = GetParam();
    Config c = shooter_config();
    c.rawaccel_dir = s;
    c.default_profile_file = s;
    c.profiles[0].id = s;
    c.profiles[0].name = s;
    c.profiles[0].file = s;
    c.profiles[0].triggers[1].value = s;
    auto text = to_yaml(c);
    ASSERT_TRUE(text) << text.error().debug();
    EXPECT_EQ(text->find('\r'), std::string::npos);
    EXPECT_NE(text->rfind("\n"), std::string::npos);
    EXPECT_EQ(text->back(), '\n');
    auto back = from_yaml(*text);
    ASSERT_TRUE(back) << back.error().debug() << "\n" << *text;
    EXPECT_EQ(*back, c) << *text;
}

// These values include text that YAML would resolve as a number, boolean or null if written plain,
// values starting with indicator characters, line breaks, control characters, an embedded NUL, and
// very long runs. Each must come back as the identical string.
INSTANTIATE_TEST_SUITE_P(Strings, RoundTrip, ::testing::Values(
    "", "*", "*.exe", "*Shooter*", "123", "-5", "+7", "007", "1.5", "1e3", ".5", "0x1F", "0o17", ".inf", ".NaN",
    "true", "False", "TRUE", "yes", "No", "on", "OFF", "y", "null", "Null", "~",
    "Ünïcödé 日本語 Кириллица", "emoji 🎮 in a title", "line1\nline2", "trailing newline\n", "\nleading newline",
    "two\n\ntrailing\n\n", " leading space", "trailing space ", "a: b", "a #b", "#comment", "- dash", "-", "?", ":",
    "[x]", "{x}", "'single'", "\"double\"", "it's", "tab\there", "back\\slash\\", R"(C:\Program Files (x86)\Game\game.exe)",
    "&anchor", "!tag", "%percent", "@at", "`tick", "|pipe", ">gt", "key: value # not a comment", ",comma",
    "\xF0\x9F\x8E\xAE", "*\xF0\x9F\x8E\xAE*", "\xF0\xA0\x80\x80\xF0\xA0\xAE\xB7 Extension B", "\xF0\x9F\x8E\xAE\x01",
    std::string(100000, '1'), std::string(100000, '7') + "x",
    "crlf\r\nline", "\x01 control", "bell\x07", "\xE2\x80\xA8 line separator", "\xEF\xBB\xBF" "bom", std::string("NUL\0inside", 10),
    std::string(5000, 'x'), std::string(R"(C:\)") + std::string(300, 'd') + R"(\game.exe)",
    "a very long title with many words that a folding writer would surely break somewhere past eighty columns wide"));

struct TextCase {
    const char* what;
    std::string value;
    // This value is compared directly after "name: ", and the match requires "\n  file: " to
    // follow it, which pins the whole written form.
    std::string written;  // what follows "name: " on the profile's line, up to the next key
};

// Printing only the label keeps gtest from dumping the 100000-character values when a case fails.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.what; }

class WrittenText : public ::testing::TestWithParam<TextCase> {};

TEST_P(WrittenText, IsPlainWhereYamlAllowsIt) {
    Config c = shooter_config();
    c.profiles[0].name = GetParam().value;
    auto text = to_yaml(c);
    ASSERT_TRUE(text) << text.error().debug();
    // Because the search string ends in "\n  file: ", the newline before `file` also ends the
    // written value; this matters for the block scalars below.
    EXPECT_NE(text->find("\n  name: " + GetParam().written + "\n  file: "), std::string::npos) << *text;
    // The text must end at the last key, with no "..." document end marker after it.
    EXPECT_TRUE(text->ends_with("\nsens_matcher_crosshair: false\n")) << "no document end marker";
}

// These cases show the chosen style. Text that is unambiguous stays plain, even "it's", "1:60" and
// "12e". Text that would resolve as a number, boolean or merge key, or that starts with an
// indicator, is single-quoted, with inner apostrophes doubled. Control characters, a tab, NUL, a
// byte order mark, a line separator or a space before a break force double quotes with escapes.
// Other line breaks become literal blocks: `|-` strips the final break, `|+` keeps extra ones, and
// `|2` gives the indent when the first line starts with a space.
INSTANTIATE_TEST_SUITE_P(Cases, WrittenText, ::testing::Values(
    TextCase{"Emoji", "emoji \xF0\x9F\x8E\xAE in a title", "emoji \xF0\x9F\x8E\xAE in a title"},
    TextCase{"ExtensionB", "\xF0\xA0\x80\x80\xF0\xA0\xAE\xB7", "\xF0\xA0\x80\x80\xF0\xA0\xAE\xB7"},
    TextCase{"EmojiAfterAWildcard", "*\xF0\x9F\x8E\xAE*", "'*\xF0\x9F\x8E\xAE*'"},
    TextCase{"EmojiBesideAControlCharacter", "\xF0\x9F\x8E\xAE\x01", "\"\xF0\x9F\x8E\xAE\\x01\""},
    TextCase{"OtherNonAscii", "\xC3\x9C" "ber \xE6\x97\xA5\xE6\x9C\xAC", "\xC3\x9C" "ber \xE6\x97\xA5\xE6\x9C\xAC"},
    TextCase{"Empty", "", "''"},
    TextCase{"Integer", "123", "'123'"},
    TextCase{"Underscores", "1_000", "'1_000'"},
    TextCase{"Hexadecimal", "-0x1F", "'-0x1F'"},
    TextCase{"Sexagesimal", "1:30", "'1:30'"},
    TextCase{"Exponent", "6.02e23", "'6.02e23'"},
    TextCase{"Infinity", "-.inf", "'-.inf'"},
    TextCase{"Boolean", "yes", "'yes'"},
    TextCase{"Merge", "<<", "'<<'"},
    TextCase{"ThousandsOfDigits", std::string(100000, '1'), "'" + std::string(100000, '1') + "'"},
    TextCase{"DigitsThenALetter", std::string(100000, '7') + "x", std::string(100000, '7') + "x"},
    TextCase{"AlmostANumber", "1.2.3", "1.2.3"},
    TextCase{"AlmostSexagesimal", "1:60", "1:60"},
    TextCase{"AlmostAnExponent", "12e", "12e"},
    TextCase{"Apostrophe", "it's", "it's"},
    TextCase{"Quoted", "'single'", "'''single'''"},
    TextCase{"Tab", "tab\there", "\"tab\\there\""},
    TextCase{"Nul", std::string("NUL\0inside", 10), "\"NUL\\0inside\""},
    TextCase{"ByteOrderMark", "\xEF\xBB\xBF" "bom", "\"\\uFEFFbom\""},
    TextCase{"LineSeparator", "\xE2\x80\xA8 line", "\"\\L line\""},
    TextCase{"LineBreak", "line1\nline2", "|-\n    line1\n    line2"},
    TextCase{"TrailingBreaks", "two\n\nbreaks\n\n", "|+\n    two\n\n    breaks\n"},
    TextCase{"LeadingSpace", " lead\ntail\n", "|2\n     lead\n    tail"},
    TextCase{"SpaceBeforeABreak", "a \nb", "\"a \\nb\""}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(ConfigText, LongLinesAreNotFolded) {
    Config c = shooter_config();
    // The name is 182 characters with spaces in it, and it must stay whole on one line.
    c.profiles[0].name = std::string(60, 'a') + " " + std::string(60, 'b') + " " + std::string(60, 'c');
    auto text = to_yaml(c);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("  name: " + c.profiles[0].name + "\n"), std::string::npos) << *text;
}

TEST(ConfigRead, MissingOptionalKeysTakeTheirDefaults) {
    // Only the four trailing keys are left out; version, profiles and the other keys shown are
    // required, as the read-error cases show.
    auto c = from_yaml(
        "version: 1\n"
        "disable_when_glidewarp_gui_is: true\n"
        "disable_when_glidewarp_gui_is_kind: Running\n"
        "rawaccel_dir: D:\\RawAccel\n"
        "profiles: []\n"
        "default_profile_file: settings.json\n");
    ASSERT_TRUE(c) << c.error().debug();
    EXPECT_EQ(c->disable_when_glidewarp_gui_is_kind, RunningKind::Running);
    EXPECT_TRUE(c->disable_when_glidewarp_gui_is);
    EXPECT_FALSE(c->start_minimized);
    EXPECT_EQ(c->turn_baseline, 0);
    EXPECT_FALSE(c->experimental);
    EXPECT_FALSE(c->sens_matcher_crosshair);
    EXPECT_EQ(c->rawaccel_dir, "D:\\RawAccel");
}

TEST(ConfigRead, UnknownKeysAreSkippedAtEveryLevelAndKeyOrderIsFree) {
    // Keys come in any order, and unknown keys at the root, in a profile and in a trigger are
    // skipped. A version of 7 is kept as read, and the skipped keys are not written back.
    auto c = from_yaml(
        "extra: {deep: [1, 2, {x: y}]}\n"
        "profiles:\n"
        "- triggers:\n"
        "  - value: game.exe\n"
        "    note: ignored\n"
        "    kind: BinaryName\n"
        "  file: a.json\n"
        "  colour: red\n"
        "  name: A\n"
        "  id: '1'\n"
        "default_profile_file: settings.json\n"
        "rawaccel_dir: R\n"
        "disable_when_glidewarp_gui_is_kind: ActiveWindow\n"
        "disable_when_glidewarp_gui_is: false\n"
        "version: 7\n"
        "turn_baseline: 42\n");
    ASSERT_TRUE(c) << c.error().debug();
    EXPECT_EQ(c->version, 7u);
    EXPECT_EQ(c->turn_baseline, 42);
    ASSERT_EQ(c->profiles.size(), 1u);
    EXPECT_EQ(c->profiles[0], (Profile{"1", "A", "a.json", {{ProfileTriggerKind::BinaryName, "game.exe"}}}));
    auto text = to_yaml(*c);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find("extra"), std::string::npos);
    EXPECT_EQ(text->find("colour"), std::string::npos);
}

struct ErrorCase {
    const char* what;
    std::string text;
    std::string message;  // the start of the innermost message
};

// `with` appends a `profiles` line to `head`, an empty list unless another is given.
std::string with(const std::string& head, const std::string& profiles = "profiles: []\n") {
    return head + profiles;
}

// `kHead` holds every required root key except `profiles`.
const std::string kHead =
    "version: 1\n"
    "disable_when_glidewarp_gui_is: false\n"
    "disable_when_glidewarp_gui_is_kind: ActiveWindow\n"
    "rawaccel_dir: R\n"
    "default_profile_file: settings.json\n";

class ReadError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ReadError, NamesTheProblem) {
    const ErrorCase& c = GetParam();
    auto r = from_yaml(c.text);
    ASSERT_FALSE(r) << c.what;
    // Only the start of the message is compared, so any location or detail text after it is
    // allowed.
    EXPECT_EQ(r.error().message().substr(0, c.message.size()), c.message) << c.what << ": " << r.error().message();
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadError, ::testing::Values(
    ErrorCase{"no profiles", kHead, "missing field `profiles`"},
    ErrorCase{"several missing: first in declaration order", "rawaccel_dir: R\n", "missing field `version`"},
    ErrorCase{"profile without triggers", with(kHead, "profiles:\n- id: a\n  name: b\n  file: c\n"),
              "missing field `triggers`"},
    ErrorCase{"trigger without value", with(kHead, "profiles:\n- id: a\n  name: b\n  file: c\n  triggers:\n  - kind: BinaryName\n"),
              "missing field `value`"},
    ErrorCase{"key twice at the root", with(kHead + "version: 2\n"), "duplicate field `version`"},
    ErrorCase{"key twice in a trigger",
              with(kHead, "profiles:\n- id: a\n  name: b\n  file: c\n  triggers:\n  - kind: BinaryName\n    kind: BinaryPath\n    value: x\n"),
              "duplicate field `kind`"},
    ErrorCase{"trigger kind in other case",
              with(kHead, "profiles:\n- id: a\n  name: b\n  file: c\n  triggers:\n  - kind: binaryname\n    value: x\n"),
              "unknown variant `binaryname`, expected one of `WindowTitle`, `BinaryPath`, `BinaryName`"},
    ErrorCase{"running kind in other case",
              "version: 1\ndisable_when_glidewarp_gui_is: false\ndisable_when_glidewarp_gui_is_kind: running\n",
              "unknown variant `running`, expected `Running` or `ActiveWindow`"},
    ErrorCase{"negative version", "version: -1\n", "invalid value: integer `-1`, expected u64"},
    ErrorCase{"root is a scalar", "hello", "invalid type: string \"hello\", expected struct Config"},
    ErrorCase{"root is a sequence", "- a\n- b\n", "invalid type: sequence, expected struct Config"},
    ErrorCase{"profile is a scalar", with(kHead, "profiles:\n- just text\n"),
              "invalid type: string \"just text\", expected struct Profile"},
    ErrorCase{"trigger is a number", with(kHead, "profiles:\n- id: a\n  name: b\n  file: c\n  triggers: [5]\n"),
              "invalid type: integer `5`, expected struct ProfileTrigger"},
    ErrorCase{"kind is a sequence",
              with(kHead, "profiles:\n- id: a\n  name: b\n  file: c\n  triggers:\n  - kind: [x]\n    value: x\n"),
              "invalid type: sequence, expected enum ProfileTriggerKind"},
    ErrorCase{"running kind is a map", "disable_when_glidewarp_gui_is_kind: {a: b}\n",
              "invalid type: map, expected enum RunningKind"},
    ErrorCase{"variant name is not a scalar", "disable_when_glidewarp_gui_is_kind: {[a]: b}\n",
              "invalid type: sequence, expected variant identifier"},
    ErrorCase{"key is not a scalar", "? [a]\n: b\n", "invalid type: sequence, expected field identifier"},
    ErrorCase{"boolean as text", "disable_when_glidewarp_gui_is: 'true'\n", "invalid type: string \"true\", expected a boolean"},
    ErrorCase{"empty text", "", "EOF while parsing a value"},
    ErrorCase{"two documents", with(kHead) + "---\nversion: 1\n", "deserializing from YAML containing more than one document"},
    ErrorCase{"broken YAML", "version: [1\n", "while parsing a flow sequence"},
    ErrorCase{"NUL byte", "version: 1\nrawaccel_dir: R\nname: a" + std::string(1, '\0') + "b\n",
              "control characters are not allowed at line 3 column 8"},
    ErrorCase{"bytes that are not UTF-8", "version: 1\r\nrawaccel_dir: \xFF\r\n",
              "invalid leading UTF-8 octet at line 2 column 15"}));

class Hostile : public ::testing::TestWithParam<testing_support::HostileConfig> {};

TEST_P(Hostile, IsRefusedWithAnError) {
    // A hostile input fails with a single-entry chain whose message contains the expected text; a
    // failure prints only its first 300 characters.
    auto r = from_yaml(GetParam().text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chain.size(), 1u);
    EXPECT_NE(r.error().message().find(GetParam().message), std::string::npos) << r.error().message().substr(0, 300);
}

INSTANTIATE_TEST_SUITE_P(Files, Hostile, ::testing::ValuesIn(testing_support::hostile_configs()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigRead, NestingUpToTheBoundAndAFewAliasesAreRead) {
    // Sixty-three nested brackets under `extra` stay within the nesting limit. The root key `name`
    // is unknown and skipped, yet its anchor `&n` still serves the aliases inside the profiles,
    // and `&t` gives both profiles the same trigger list.
    const std::string text = kHead + "extra: " + std::string(63, '[') + std::string(63, ']') + "\n" +
                             "name: &n Shooter\n"
                             "profiles:\n"
                             "- {id: a, name: *n, file: a.json, triggers: &t [{kind: BinaryName, value: a.exe}]}\n"
                             "- {id: b, name: *n, file: b.json, triggers: *t}\n";
    auto c = from_yaml(text);
    ASSERT_TRUE(c) << c.error().debug();
    ASSERT_EQ(c->profiles.size(), 2u);
    EXPECT_EQ(c->profiles[1].name, "Shooter");
    EXPECT_EQ(c->profiles[1].triggers, c->profiles[0].triggers);
}

TEST(Model, EqualityIsFieldByFieldAndOrderMatters) {
    Config a = shooter_config();
    Config b = a;
    EXPECT_EQ(a, b);
    b.profiles[0].name += "!";  // a copy shares nothing with its source
    EXPECT_NE(a, b);
    EXPECT_EQ(a.profiles[0].name, "Shooter");

    Config swapped = a;
    // Swapping the two triggers breaks equality, so trigger order counts.
    std::swap(swapped.profiles[0].triggers[0], swapped.profiles[0].triggers[1]);
    EXPECT_NE(a, swapped);

    a.profiles.push_back(Profile{"2", "Second", "s.json", {}});
    Config reordered = a;
    std::swap(reordered.profiles[0], reordered.profiles[1]);
    EXPECT_NE(a, reordered);
}

TEST(Model, DebugForms) {
    // Strings are shown in double quotes with `"`, `\` and newline escaped, and the kinds are
    // shown bare.
    EXPECT_EQ(debug_form(*default_profile()),
              R"(Profile { id: "Default", name: "Default", file: "settings.json", triggers: [] })");
    Profile p{"id\"1", "N", R"(C:\x.json)", {{ProfileTriggerKind::BinaryName, "a"}, {ProfileTriggerKind::WindowTitle, "b\n"}}};
    EXPECT_EQ(debug_form(p),
              R"(Profile { id: "id\"1", name: "N", file: "C:\\x.json", triggers: [ProfileTrigger { kind: BinaryName, value: "a" }, )"
              R"(ProfileTrigger { kind: WindowTitle, value: "b\n" }] })");
}

TEST(Model, EnumerationListsAreInDeclarationOrder) {
    ASSERT_EQ(all_running_kinds.size(), 2u);
    EXPECT_EQ(all_running_kinds[0], RunningKind::Running);
    EXPECT_EQ(all_running_kinds[1], RunningKind::ActiveWindow);
    ASSERT_EQ(all_trigger_kinds.size(), 3u);
    EXPECT_EQ(all_trigger_kinds[0], ProfileTriggerKind::WindowTitle);
    EXPECT_EQ(all_trigger_kinds[1], ProfileTriggerKind::BinaryPath);
    EXPECT_EQ(all_trigger_kinds[2], ProfileTriggerKind::BinaryName);
}

TEST(Model, DefaultsAndTheBuiltInProfile) {
    Config c = default_config();
    EXPECT_EQ(c.version, 1u);
    EXPECT_FALSE(c.disable_when_glidewarp_gui_is);
    EXPECT_EQ(c.disable_when_glidewarp_gui_is_kind, RunningKind::ActiveWindow);
    EXPECT_EQ(c.rawaccel_dir, winpath::join(*os::current_dir(), "RawAccel"));
    EXPECT_TRUE(c.profiles.empty());
    EXPECT_EQ(c.default_profile_file, "settings.json");
    EXPECT_EQ(c.turn_baseline, 0);

    // The built-in profile always names `settings.json`; changing the config's
    // `default_profile_file` does not change what `default_profile` returns.
    Profile first = *default_profile();
    c.default_profile_file = "other.json";
    EXPECT_EQ(*default_profile(), first);
    EXPECT_EQ(first, (Profile{"Default", "Default", "settings.json", {}}));
}

TEST(Model, ProfileFilePathJoinsToTheRawAccelFolder) {
    Config c = default_config();
    c.rawaccel_dir = R"(C:\RawAccel)";
    // A relative file is joined to `rawaccel_dir`, a path with a drive is kept as given, and an
    // empty folder leaves the file name alone.
    EXPECT_EQ(profile_file_path(c, *default_profile()), R"(C:\RawAccel\settings.json)");
    EXPECT_EQ(profile_file_path(c, Profile{"x", "x", R"(D:\abs\f.json)", {}}), R"(D:\abs\f.json)");
    c.rawaccel_dir = "";
    EXPECT_EQ(profile_file_path(c, *default_profile()), "settings.json");
}

class Fingerprint : public ::testing::Test {
protected:
    // Each test gets a new temporary folder, which the destructor removes.
    std::filesystem::path dir = testing_support::make_temp_dir();
    std::string folder = os::path_text(dir);
    ~Fingerprint() override { std::filesystem::remove_all(dir); }
    // Absolute files: the native build's folders carry no drive, so only absolute paths
    // mean the same on both systems.
    std::string of(const std::string& file) {
        // The RawAccel folder is given as `\elsewhere`, so the check proves that an absolute file
        // path ignores it.
        return profile_fingerprint(Profile{"p", "p", os::path_text(dir / file), {}}, R"(\elsewhere)");
    }
};

TEST_F(Fingerprint, IsTheSha256OfTheBytes) {
    testing_support::write_bytes(dir / "abc.json", "abc");
    // The expected values are the lowercase hex SHA-256 digests of the three bytes "abc" and of
    // empty input.
    EXPECT_EQ(of("abc.json"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    testing_support::write_bytes(dir / "empty.json", "");
    EXPECT_EQ(of("empty.json"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(Fingerprint, UnreadableMissingAndInvalidFilesCountAsEmpty) {
    testing_support::write_bytes(dir / "empty.json", "");
    // The explicit length of 6 keeps the NUL bytes; this file and the missing one must both give
    // the digest of empty input.
    testing_support::write_bytes(dir / "utf16.json", std::string("\xFF\xFE{\0}\0", 6));
    const std::string empty = of("empty.json");
    EXPECT_EQ(of("missing.json"), empty);
    EXPECT_EQ(of("utf16.json"), empty);
}

#ifdef _WIN32
TEST_F(Fingerprint, ARelativeFileIsReadFromTheRawAccelFolder) {
    testing_support::write_bytes(dir / "abc.json", "abc");
    EXPECT_EQ(profile_fingerprint(Profile{"p", "p", "abc.json", {}}, folder),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
#endif

// Many blocks, with characters of every width straddling the block boundaries.
TEST_F(Fingerprint, StreamsFilesOfManyBlocks) {
    std::string text;
    while (text.size() < 300000) text += "a\xC3\xA4\xE2\x82\xAC\xF0\xA0\x80\x80";
    testing_support::write_bytes(dir / "big.json", text);
    EXPECT_EQ(of("big.json"), sha256_hex(text));

    const std::string empty = sha256_hex("");
    // A bad final byte, or a 4-byte character cut short at the very end, makes the whole file
    // count as empty. This shows that the check on the text reaches the last block.
    testing_support::write_bytes(dir / "bad_end.json", text + "\xFF");
    EXPECT_EQ(of("bad_end.json"), empty);
    testing_support::write_bytes(dir / "cut_short.json", text + "\xF0\xA0\x80");
    EXPECT_EQ(of("cut_short.json"), empty);
}

#ifndef _WIN32
// Opening a pipe for reading waits for a writer, and reading it waits for data: only
// regular files are read.
TEST_F(Fingerprint, APipeCountsAsUnreadable) {
    // A FIFO at the profile's path must give the empty digest without blocking the call.
    ASSERT_EQ(mkfifo((dir / "pipe.json").c_str(), 0600), 0);
    EXPECT_EQ(of("pipe.json"), sha256_hex(""));
}
#endif

TEST_F(Fingerprint, FollowsTheBytes) {
    testing_support::write_bytes(dir / "a.json", "{\"Output DPI\": 1000}\r\n");
    testing_support::write_bytes(dir / "b.json", "{\"Output DPI\": 1000}\r\n");
    testing_support::write_bytes(dir / "c.json", "{\"Output DPI\": 1001}\r\n");
    EXPECT_EQ(of("a.json"), of("b.json"));
    EXPECT_NE(of("a.json"), of("c.json"));
    // 64 hex digits are the 32 bytes of a SHA-256 digest.
    EXPECT_EQ(of("a.json").size(), 64u);
}

}  // namespace
