/*
 * Checks command_line::quote_argument and command_line::build by round trip. Each case's quoted
 * text is compared with the expected text. The built line is then split again by crt_parse, a
 * local model of the C runtime's rules, and on Windows also by CommandLineToArgvW. Both splits
 * must give back the program, the argument unchanged and a following "next". The trailing "next"
 * shows that the argument ends exactly where it should, neither swallowing its neighbour nor
 * spilling into it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "utf.h"
#endif

namespace {

// The Microsoft C runtime's reading of a command line (the rules since Visual C++ 2008):
// the program name ends at its closing quote or at a blank; in the arguments 2n backslashes
// before a quote give n and the quote toggles quoting, 2n+1 give n and a literal quote, and
// inside quotes "" gives a literal quote.
std::vector<std::string> crt_parse(std::string_view line) {
    std::vector<std::string> argv;
    size_t i = 0;
    std::string program;
    // The program name takes no backslash escapes: a quoted name runs to the next quote with its
    // backslashes kept, which is why kWriter comes back intact.
    if (i < line.size() && line[i] == '"') {
        for (++i; i < line.size() && line[i] != '"'; ++i) program += line[i];
        // This skips the closing quote if there is one; an unterminated quote takes the rest of
        // the line.
        if (i < line.size()) ++i;
    } else {
        for (; i < line.size() && line[i] != ' ' && line[i] != '\t'; ++i) program += line[i];
    }
    argv.push_back(program);
    for (;;) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string arg;
        bool quoted = false;
        while (i < line.size()) {
            // A run of backslashes is counted first, because its meaning depends on whether a
            // quote follows it.
            size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
            if (i < line.size() && line[i] == '"') {
                // For example, three backslashes and a quote give 3/2 = 1 backslash, and since 3 %
                // 2 == 1 they also give a literal quote.
                arg.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    arg += '"';
                } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    arg += '"';
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
                continue;
            }
            arg.append(backslashes, '\\');
            // An unquoted blank or tab ends the argument; inside quotes they are kept.
            if (i >= line.size() || (!quoted && (line[i] == ' ' || line[i] == '\t'))) break;
            arg += line[i++];
        }
        argv.push_back(arg);
    }
    return argv;
}

struct QuoteCase {
    const char* name;
    std::string arg;
    std::string quoted;
};

// gtest finds this overload by argument-dependent lookup and prints only the case name in place of
// the raw parameter bytes.
void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }

class QuoteArgument : public ::testing::TestWithParam<QuoteCase> {};

// The blank in this path means build must quote the program for it to stay one argument.
constexpr const char* kWriter = R"(C:\Program Files\RawAccel\writer.exe)";

TEST_P(QuoteArgument, ArrivesUnchangedAsOneArgument) {
    const QuoteCase& c = GetParam();
    EXPECT_EQ(command_line::quote_argument(c.arg), c.quoted);

    const std::vector<std::string> args = {c.arg, "next"};
    const std::string line = command_line::build(kWriter, args);
    EXPECT_EQ(crt_parse(line), (std::vector<std::string>{kWriter, c.arg, "next"})) << line;
#ifdef _WIN32
    int argc = 0;
    // The line is widened to UTF-16 so that NonAscii also round-trips through the wide API. The
    // array is freed with LocalFree, as CommandLineToArgvW requires.
    LPWSTR* argv = CommandLineToArgvW(utf::widen(line).c_str(), &argc);
    ASSERT_NE(argv, nullptr);
    std::vector<std::string> got;
    for (int k = 0; k < argc; ++k) got.push_back(utf::narrow(argv[k]));
    LocalFree(argv);
    EXPECT_EQ(got, (std::vector<std::string>{kWriter, c.arg, "next"})) << line;
#endif
}

INSTANTIATE_TEST_SUITE_P(Cases, QuoteArgument, ::testing::Values(
    QuoteCase{"Plain", "settings.json", "settings.json"},
    QuoteCase{"Blank", "my settings.json", R"("my settings.json")"},
    QuoteCase{"Tab", "a\tb.json", "\"a\tb.json\""},
    QuoteCase{"LineFeed", "a\nb.json", "\"a\nb.json\""},
    QuoteCase{"Empty", "", R"("")"},
    QuoteCase{"EmbeddedQuotes", R"(say "hi".json)", R"("say \"hi\".json")"},
    QuoteCase{"OnlyAQuote", R"(")", R"("\"")"},
    QuoteCase{"QuotesTryingToAddArguments", R"(x" "--evil)", R"("x\" \"--evil")"},
    QuoteCase{"BackslashesLiteralWithoutQuoting", R"(C:\RawAccel\fast.json)", R"(C:\RawAccel\fast.json)"},
    QuoteCase{"TrailingBackslashWithoutQuoting", R"(C:\RawAccel\)", R"(C:\RawAccel\)"},
    QuoteCase{"BackslashesInsideQuotesStay", R"(C:\Raw Accel\fast.json)", R"("C:\Raw Accel\fast.json")"},
    QuoteCase{"TrailingBackslashDoubled", R"(C:\Raw Accel\)", R"("C:\Raw Accel\\")"},
    QuoteCase{"TrailingBackslashesDoubled", R"(a b\\)", R"("a b\\\\")"},
    QuoteCase{"BackslashBeforeQuote", R"(a\"b)", R"("a\\\"b")"},
    QuoteCase{"TwoBackslashesBeforeQuote", R"(a\\"b)", R"("a\\\\\"b")"},
    QuoteCase{"NonAscii", "Профиль 1.json", "\"Профиль 1.json\""}),
    [](const auto& info) { return std::string(info.param.name); });

// The program is quoted even when it has no blank, and an empty argument list adds nothing after
// it.
TEST(BuildCommandLine, QuotesTheProgramAlways) {
    const std::vector<std::string> args = {"settings.json"};
    EXPECT_EQ(command_line::build(R"(C:\RawAccel\writer.exe)", args), R"("C:\RawAccel\writer.exe" settings.json)");
    EXPECT_EQ(command_line::build("writer.exe", {}), R"("writer.exe")");
}

}  // namespace
