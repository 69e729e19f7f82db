#pragma once
// Showing the crash box on Windows, and the hooks that catch every kind of fault: a fatal
// error of the core library, an exception that reaches std::terminate, and a hardware fault.
#include <functional>
#include <source_location>
#include <string>

void show_crash_box(const std::string& text);

// Once, at the start of the process.
void install_crash_handlers();

// Runs `body`; an exception escaping it shows the crash box (with `where`, the place that
// caught it) and gives false, so that the caller ends what it was doing.
bool run_guarded(const std::function<void()>& body, std::source_location where = std::source_location::current());
