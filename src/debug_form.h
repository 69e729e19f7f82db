#pragma once
// The debugging form in which values appear in the log and in record dumps:
// texts in double quotes with backslash escapes, absent values as None, present ones as Some(...).
#include <string>
#include <string_view>

std::string debug_quote(std::string_view text);

inline std::string debug_some(std::string_view inner) { return "Some(" + std::string(inner) + ")"; }
inline std::string debug_none() { return "None"; }
