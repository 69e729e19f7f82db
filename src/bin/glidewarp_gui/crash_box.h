#pragma once
// The crash box: every fault of the GUI is shown to the user in a message box. The text is
// portable; showing it, and catching the faults, is crash_box_win.cpp.
#include <cstdint>
#include <exception>
#include <source_location>
#include <string>
#include <string_view>

inline constexpr const char* kCrashBoxCaption = "Error - glidewarp_gui";

// "Well, shit! The app crashed. The error was:\n\n{message}\n\n{file}:{line}:{column}". A NUL
// cannot pass the message box, so each one is written as the two characters \0.
std::string crash_box_text(std::string_view message, std::string_view file, uint32_t line, uint32_t column);
std::string crash_box_text(std::string_view message, const std::source_location& where);

// The fault's message: the exception's text, or "unknown".
std::string fault_message(std::exception_ptr fault);
