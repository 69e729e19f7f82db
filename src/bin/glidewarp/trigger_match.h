#pragma once
// Which profile the triggers select for a window. A trigger's value is a regular expression
// in which "*" stands for ".*"; it is searched anywhere in its subject, case-sensitively and
// character by character (UTF-8 aware). A value that is not a valid expression matches only
// a subject equal to it byte for byte.
//
// Patterns are compiled once per loaded configuration; evaluating them then allocates
// almost nothing.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cfg.h"

struct pcre2_real_code_8;

namespace trigger_match {

struct PatternFree {
    void operator()(pcre2_real_code_8* code) const;
};

struct CompiledTrigger {
    cfg::ProfileTriggerKind kind = cfg::ProfileTriggerKind::WindowTitle;
    std::string value;                                         // as configured, for the equality fallback
    std::unique_ptr<pcre2_real_code_8, PatternFree> pattern;  // none: the value did not compile
};

// One entry per profile of the configuration, in its order.
struct CompiledTriggers {
    std::vector<std::vector<CompiledTrigger>> profiles;
};

// "*" becomes ".*"; every other character keeps its meaning.
std::string pattern_of(std::string_view value);

CompiledTrigger compile(const cfg::ProfileTrigger& trigger);
CompiledTriggers compile(const cfg::Config& config);

// Index into config.profiles of the first profile with a matching trigger; none: "Default".
//
// Text that is not valid UTF-8 (never produced by the Windows layer, which converts
// lossily) is searched with each byte of a malformed sequence read as U+FFFD; the equality
// fallback still compares the original bytes.
std::optional<size_t> first_matching_profile(const CompiledTriggers& triggers, std::string_view title,
                                             std::string_view image_path);

}  // namespace trigger_match
