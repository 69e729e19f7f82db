/*
 * Tests the strict semantic-version parser, its printer, the version-file reader and precedence
 * comparison. Table-driven suites pair a case name with its input and expected result, and PrintTo
 * and the naming lambdas make output show that name rather than raw bytes. Parsing must reject
 * anything that is not exactly a version and must print accepted text back unchanged. The
 * version-file reader may only trim white space around a single version. Comparison must rank
 * pre-releases below their release, ignore build metadata and compare numbers by value.
 */
#include <gtest/gtest.h>

#include "semver.h"

using semver::SemVer;

namespace {

// Parses text that every caller expects to be valid. A failure is recorded without stopping the
// test, and a default SemVer is returned so the comparison that follows still runs.
SemVer v(std::string_view text) {
    auto r = semver::parse(text);
    EXPECT_TRUE(r) << text;
    return r.value_or(SemVer{});
}

struct ParseCase {
    const char* name;
    std::string text;
    bool valid;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class Parse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parse, AcceptsOnlyStrictVersionsAndRoundTrips) {
    const ParseCase& c = GetParam();
    auto r = semver::parse(c.text);
    ASSERT_EQ(r.has_value(), c.valid) << c.text;
    // Accepted text must print back byte for byte, so parse keeps identifiers as written. Rejected
    // text must give an error chain of exactly one message.
    if (r) EXPECT_EQ(semver::to_string(*r), c.text);
    else EXPECT_EQ(r.error().chain.size(), 1u);
}

// The lambda below turns each name into the test-name suffix, so names must be unique and use only
// letters, digits and underscores. Leading zeros are refused only in numeric parts, and
// 18446744073709551615 is the largest uint64_t, so one more overflows.
INSTANTIATE_TEST_SUITE_P(Cases, Parse, ::testing::Values(
    ParseCase{"Plain", "3.5.0", true},
    ParseCase{"Zeros", "0.0.0", true},
    ParseCase{"PreRelease", "3.4.1-beta.1", true},
    ParseCase{"Build", "3.4.0+build.7", true},
    ParseCase{"PreReleaseAndBuild", "1.0.0-rc.1+exp.sha.5114f85", true},
    ParseCase{"HyphensInIdentifiers", "1.0.0-x-y-z.--+-", true},
    ParseCase{"ZeroIdentifier", "1.0.0-0.a", true},
    ParseCase{"LeadingZeroInAlphanumericIdentifier", "1.0.0-0a", true},
    ParseCase{"LeadingZeroInBuild", "1.0.0+001", true},
    ParseCase{"Largest", "18446744073709551615.0.0", true},
    ParseCase{"LetterV", "v3.5.0", false},
    ParseCase{"Empty", "", false},
    ParseCase{"Html", "<!DOCTYPE html><html><body>404 Not Found</body></html>", false},
    ParseCase{"TwoParts", "3.5", false},
    ParseCase{"FourParts", "3.5.0.1", false},
    ParseCase{"LeadingZeroMajor", "03.5.0", false},
    ParseCase{"LeadingZeroPatch", "3.5.00", false},
    ParseCase{"LeadingZeroNumericPreRelease", "3.5.0-01", false},
    ParseCase{"EmptyPart", "3..0", false},
    ParseCase{"EmptyPreRelease", "3.5.0-", false},
    ParseCase{"EmptyBuild", "3.5.0+", false},
    ParseCase{"EmptyIdentifier", "3.5.0-alpha..1", false},
    ParseCase{"TrailingDot", "3.5.0-alpha.", false},
    ParseCase{"Underscore", "3.5.0-alpha_1", false},
    ParseCase{"TwoPlusSigns", "3.5.0+a+b", false},
    ParseCase{"SignedNumber", "+3.5.0", false},
    ParseCase{"WhiteSpace", " 3.5.0", false},
    ParseCase{"LineBreak", "3.5.0\n", false},
    ParseCase{"Overflow", "18446744073709551616.0.0", false},
    ParseCase{"NonAsciiDigit", "3.5.\xD9\xA1", false},
    ParseCase{"EmbeddedNul", std::string("3.5.0\0", 6), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Parse, FillsEveryPart) {
    EXPECT_EQ(v("12.34.56-rc.1+b.2"), (SemVer{12, 34, 56, {"rc", "1"}, {"b", "2"}}));
}

struct FileCase {
    const char* name;
    std::string body;
    const char* version;  // nullptr: no version
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class VersionFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(VersionFile, TrimsWhiteSpaceAroundOneVersion) {
    const FileCase& c = GetParam();
    auto r = semver::parse_version_file(c.body);
    if (!c.version) {
        // The streamed text is built only when the expectation fails, which is when r holds a
        // value, so dereferencing it there is valid.
        EXPECT_FALSE(r) << semver::to_string(*r);
    } else {
        // r.error() is read only when r is empty.
        ASSERT_TRUE(r) << r.error().debug();
        EXPECT_EQ(semver::to_string(*r), c.version);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, VersionFile, ::testing::Values(
    FileCase{"LineBreak", "3.5.0\n", "3.5.0"},
    FileCase{"WindowsLineBreakAndBlanks", "  \t3.5.0-beta.2\r\n", "3.5.0-beta.2"},
    FileCase{"UnicodeSpaces", "\xC2\xA0\xE3\x80\x80" "3.5.0\xE2\x80\xA8", "3.5.0"},
    FileCase{"Empty", "", nullptr},
    FileCase{"OnlyWhiteSpace", " \r\n", nullptr},
    FileCase{"LetterV", "v3.5.0\n", nullptr},
    FileCase{"Html", "<html>\n<head><title>502 Bad Gateway</title></head>\n</html>\n", nullptr},
    FileCase{"TwoVersions", "3.5.0\n3.6.0\n", nullptr},
    FileCase{"ByteOrderMark", "\xEF\xBB\xBF" "3.5.0", nullptr},
    FileCase{"BrokenUtf8AtTheEnd", "3.5.0\xE2\x80", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

struct NewerCase {
    const char* name;
    const char* latest;
    bool newer;
};

void PrintTo(const NewerCase& c, std::ostream* os) { *os << c.name; }

class NewerThanCurrent : public ::testing::TestWithParam<NewerCase> {};

TEST_P(NewerThanCurrent, ComparesByPrecedence) {
    const NewerCase& c = GetParam();
    // The current version is fixed at 3.4.0. 3.4.1-beta.1 is newer because patch 1 beats 0 before
    // the pre-release is looked at. 3.4.0-rc.1 ranks below 3.4.0, and 3.10.0 wins because 10 > 4
    // as numbers.
    EXPECT_EQ(semver::newer_than(v(c.latest), v("3.4.0")), c.newer) << c.latest;
}

INSTANTIATE_TEST_SUITE_P(Cases, NewerThanCurrent, ::testing::Values(
    NewerCase{"NextMinor", "3.5.0", true},
    NewerCase{"Same", "3.4.0", false},
    NewerCase{"PreReleaseOfNextPatch", "3.4.1-beta.1", true},
    NewerCase{"PreReleaseOfSame", "3.4.0-rc.1", false},
    NewerCase{"BuildOfSame", "3.4.0+build.7", false},
    NewerCase{"Older", "3.3.99", false},
    NewerCase{"NextMajor", "4.0.0", true},
    NewerCase{"MinorComparedAsNumber", "3.10.0", true},
    NewerCase{"OlderMajorWithHigherMinor", "2.99.99", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Precedence, FollowsTheSemVerChain) {
    // The entries are listed in ascending precedence, so comparing entries i and j must give the
    // same ordering as comparing their indexes. This includes equal when i == j, across all 121
    // pairs.
    const std::vector<const char*> chain = {
        "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
        "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.1.0", "2.0.0"};
    for (size_t i = 0; i < chain.size(); ++i) {
        for (size_t j = 0; j < chain.size(); ++j) {
            EXPECT_EQ(semver::compare(v(chain[i]), v(chain[j])), i <=> j) << chain[i] << " vs " << chain[j];
        }
    }
}

TEST(Precedence, IgnoresBuildAndComparesHugeNumericIdentifiersByValue) {
    EXPECT_EQ(semver::compare(v("1.0.0+a"), v("1.0.0+b.2")), std::strong_ordering::equal);
    EXPECT_EQ(semver::compare(v("1.0.0-rc.1+a"), v("1.0.0-rc.1")), std::strong_ordering::equal);
    // Both identifiers exceed the uint64_t range, yet the 23-digit one must still rank below the
    // 24-digit one.
    EXPECT_EQ(semver::compare(v("1.0.0-99999999999999999999999"), v("1.0.0-100000000000000000000000")),
              std::strong_ordering::less);
    // A numeric identifier ranks below any alphanumeric one.
    EXPECT_EQ(semver::compare(v("1.0.0-999"), v("1.0.0-a")), std::strong_ordering::less);
    EXPECT_EQ(semver::compare(v("1.0.0-B"), v("1.0.0-a")), std::strong_ordering::less);  // ASCII order
}

}  // namespace
