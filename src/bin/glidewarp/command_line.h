#pragma once
// Command lines for CreateProcessW, built so that the started program's argument parser
// (CommandLineToArgvW, the Microsoft C runtime) gets back exactly the arguments given:
// blanks, quotes and trailing backslashes included, never split into more arguments.
#include <span>
#include <string>
#include <string_view>

namespace command_line {

// Left as it is when it holds no blank, tab, line feed, vertical tab or quote and is not
// empty; otherwise wrapped in quotes, each quote escaped, and the backslashes before a quote
// or the closing quote doubled.
std::string quote_argument(std::string_view arg);

// The program in quotes (its name is parsed without backslash escapes and cannot hold
// quotes), then each argument quoted as above, separated by one blank.
std::string build(std::string_view program, std::span<const std::string> args);

}  // namespace command_line
