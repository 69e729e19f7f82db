#pragma once
// Which profile the triggers select for a window. A trigger's value is a regular expression
// in which "*" stands for ".*"; it is searched anywhere in its subject, case-sensitively and
// character by character (UTF-8 aware). A value that is not a valid expression matches only
// a subject equal to it byte for byte.
//
// Patterns are compiled once per loaded configuration; evaluating them then allocates
// almost nothing. One match is bounded: a pattern that would backtrack past the bound (such
// as ^(a+)+$ against a long title) counts as no match and is reported, so that a costly
// pattern cannot hold up switching.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cfg.h"

struct pcre2_real_code_8;
struct pcre2_real_match_context_8;

namespace trigger_match {

struct PatternFree {
    void operator()(pcre2_real_code_8* code) const;
};
struct MatchLimitsFree {
    void operator()(pcre2_real_match_context_8* context) const;
};

struct CompiledTrigger {
    cfg::ProfileTriggerKind kind = cfg::ProfileTriggerKind::WindowTitle;
    std::string value;                                         // as configured, for the equality fallback
    std::unique_ptr<pcre2_real_code_8, PatternFree> pattern;  // none: the value did not compile
    bool over_bound_reported = false;                          // left to the caller
};

// One entry per profile of the configuration, in its order.
struct CompiledTriggers {
    std::vector<std::vector<CompiledTrigger>> profiles;
    std::unique_ptr<pcre2_real_match_context_8, MatchLimitsFree> limits;  // the bound on one match
};

// A trigger by its place: profiles[profile].triggers[trigger] of the configuration.
struct TriggerRef {
    size_t profile = 0;
    size_t trigger = 0;
    bool operator==(const TriggerRef&) const = default;
};

struct Match {
    std::optional<size_t> profile;     // index into config.profiles of the first matching profile; none: "Default"
    std::vector<TriggerRef> over_bound;  // the triggers tried whose pattern hit the bound (counted as no match)
};

// "*" becomes ".*"; every other character keeps its meaning.
std::string pattern_of(std::string_view value);

CompiledTrigger compile(const cfg::ProfileTrigger& trigger);
CompiledTriggers compile(const cfg::Config& config);

// The first profile with a matching trigger.
//
// Text that is not valid UTF-8 (never produced by the Windows layer, which converts
// lossily) is searched with each byte of a malformed sequence read as U+FFFD; the equality
// fallback still compares the original bytes.
Match first_matching_profile(const CompiledTriggers& triggers, std::string_view title, std::string_view image_path);

}  // namespace trigger_match
