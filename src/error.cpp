/*
 * Builds the text forms of an error chain and ends the process on fatal errors, after running a
 * hook that at most one call can install.
 */
#include "error.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

std::string Error::display_chain() const {
    std::string out;
    for (const auto& m : chain) {
        if (!out.empty()) out += ": ";
        out += m;
    }
    return out;
}

std::string Error::debug() const {
    if (chain.empty()) return {};
    std::string out = chain.front();
    if (chain.size() == 1) return out;
    out += "\n\nCaused by:";
    // With three entries {a, b, c}, the loop yields "a\n\nCaused by:\n    0: b\n    1: c"; a
    // single cause is printed without a number.
    if (chain.size() == 2) return out + "\n    " + chain[1];
    for (size_t i = 1; i < chain.size(); ++i) out += "\n    " + std::to_string(i - 1) + ": " + chain[i];
    return out;
}

namespace {
std::atomic<FatalHook> g_fatal_hook{nullptr};
}

void set_fatal_hook(FatalHook hook) {
    // The exchange succeeds only while no hook is set, so every call after the first is ignored.
    FatalHook expected = nullptr;
    g_fatal_hook.compare_exchange_strong(expected, hook);
}

void fatal(std::string message, std::source_location where) {
    std::fprintf(stderr, "fatal error at %s:%u:%u:\n%s\n", where.file_name(), static_cast<unsigned>(where.line()),
                 static_cast<unsigned>(where.column()), message.c_str());
    std::fflush(stderr);
    if (FatalHook hook = g_fatal_hook.load()) hook(message, where);
    // _Exit skips atexit handlers and static destructors; the exit code is 101.
    std::_Exit(101);
}
