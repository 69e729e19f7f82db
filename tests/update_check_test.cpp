// The version check with the fetch replaced: what it logs and what it hands to the event loop.
#include <gtest/gtest.h>

#include "app_event_capture.h"

#include "app_event.h"
#include "log_capture.h"
#include "update_check.h"

using testing_support::LogCapture;

namespace {

// One fetched body, or fetch error, together with the log lines and the event the check must then
// produce.
struct Case {
    std::string name;
    Result<std::string> body;
    std::string raw_line;     // empty: nothing may be logged at all
    std::string parsed_line;  // empty: no parsed version, no event
    std::string event;
};

// gtest uses PrintTo to show a parameter; printing only the name keeps failure messages short.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class UpdateCheck : public ::testing::TestWithParam<Case> {
protected:
    // Events and log text left over from an earlier case are discarded first, so each case sees
    // only its own.
    void SetUp() override {
        drain_events();
        LogCapture::get().take();
    }
};

TEST_P(UpdateCheck, LogsAndSendsOnlyAValidVersion) {
    const Case& c = GetParam();

    // The lambda stands in for the network fetch and returns the case's body or error unchanged.
    const Status result = check_latest_version([&] { return c.body; });

    const std::string log = LogCapture::get().take();
    // A value comes back exactly when an event is expected; a rejected body and a failed fetch
    // both return an error.
    EXPECT_EQ(result.has_value(), !c.event.empty());
    if (c.raw_line.empty()) {
        EXPECT_EQ(log, "");
    } else {
        // Searched anywhere in the log rather than compared whole, because each log line begins
        // with a timestamp.
        EXPECT_NE(log.find(c.raw_line), std::string::npos) << log;
    }
    if (c.parsed_line.empty()) {
        EXPECT_EQ(log.find("version check response (parsed)"), std::string::npos) << log;
        EXPECT_EQ(drain_events(), std::vector<std::string>{});
    } else {
        EXPECT_NE(log.find(c.parsed_line), std::string::npos) << log;
        EXPECT_EQ(drain_events(), std::vector<std::string>{c.event});
    }
}

const char* const kRaw = " DEBUG glidewarp: version check response (raw) text=";
const char* const kParsed = " DEBUG glidewarp: version check response (parsed) version=";

Case announced(std::string name, std::string body, std::string raw, std::string version) {
    // Both lines end in a newline; the raw text appears quoted with escapes, so the body 3.5.0
    // plus line break logs as "3.5.0\n" with a backslash and n.
    return Case{std::move(name), std::move(body), kRaw + raw + "\n", kParsed + version + "\n",
                "LatestVersionReceived(" + version + ")"};
}
Case rejected(std::string name, std::string body, std::string raw) {
    return Case{std::move(name), std::move(body), kRaw + raw + "\n", "", ""};
}

// Test names come from Case::name; a failed fetch logs nothing at all, while a rejected body still
// logs its raw line.
INSTANTIATE_TEST_SUITE_P(
    VersionFile, UpdateCheck,
    ::testing::Values(announced("NewerWithLineBreak", "3.5.0\n", "\"3.5.0\\n\"", "3.5.0"),
                      announced("WhiteSpaceAround", " \t3.4.1-beta.1\r\n", "\" \\t3.4.1-beta.1\\r\\n\"", "3.4.1-beta.1"),
                      // Whether it is news is the loop's decision: the own version is sent too.
                      announced("SameAsOwn", "3.4.0", "\"3.4.0\"", "3.4.0"),
                      announced("WithBuildPart", "3.4.0+build.7\n", "\"3.4.0+build.7\\n\"", "3.4.0+build.7"),
                      rejected("LetterVInFront", "v3.5.0\n", "\"v3.5.0\\n\""),
                      rejected("EmptyBody", "", "\"\""),
                      rejected("HtmlErrorPage", "<html><body>404 Not Found</body></html>",
                               "\"<html><body>404 Not Found</body></html>\""),
                      rejected("LeadingZero", "3.05.0", "\"3.05.0\""),
                      Case{"FetchFailed", std::unexpected(Error::msg("no network")), "", "", ""}),
    [](const auto& info) { return info.param.name; });

}  // namespace
