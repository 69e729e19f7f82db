#pragma once
// Errors as values: a report carries a chain of messages, outermost context first,
// the root cause last. Modules return Result<T> instead of throwing across boundaries.
#include <expected>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

struct Error {
    std::vector<std::string> chain;  // [0] is what the caller sees first

    static Error msg(std::string message) { return Error{{std::move(message)}}; }

    // Wraps this report in an outer message ("failed to load config file: C:\...").
    Error context(std::string message) const& {
        Error e{{std::move(message)}};
        e.chain.insert(e.chain.end(), chain.begin(), chain.end());
        return e;
    }
    Error context(std::string message) && {
        chain.insert(chain.begin(), std::move(message));
        return std::move(*this);
    }

    const std::string& message() const { return chain.front(); }

    // "outer: inner: cause", for one-line log fields.
    std::string display_chain() const;

    // The multi-line report that a program prints before it ends:
    // the outer message, then "Caused by:" and each cause on its own indented line.
    std::string debug() const;
};

template <class T>
using Result = std::expected<T, Error>;

using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error::msg(std::move(message))); }
inline std::unexpected<Error> fail(Error e) { return std::unexpected(std::move(e)); }

// Ends the program at once on a condition that a correctly installed program never meets
// (the per-user folders missing, the built-in icon broken). A program may install one hook,
// once, that shows the message before the process ends (the GUI's crash box).
using FatalHook = void (*)(const std::string& message, const std::source_location& where);
void set_fatal_hook(FatalHook hook);
[[noreturn]] void fatal(std::string message, std::source_location where = std::source_location::current());
