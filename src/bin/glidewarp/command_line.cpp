/*
 * Turns a program and its arguments into one Windows command line. build quotes the program and
 * joins the arguments, each passed through quote_argument, which escapes backslashes and quotes in
 * the way the argument parser reads them back.
 */
#include "command_line.h"

namespace command_line {

std::string quote_argument(std::string_view arg) {
    // An empty argument must be quoted, or it would vanish from the line; it comes out as two
    // quotes.
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them.
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, '\\');
    out += '"';
    return out;
}

std::string build(std::string_view program, std::span<const std::string> args) {
    std::string out = "\"";
    out += program;
    out += '"';
    for (const std::string& a : args) {
        out += ' ';
        out += quote_argument(a);
    }
    return out;
}

}  // namespace command_line
