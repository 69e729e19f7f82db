#include "trigger_match.h"

#include <pcre2.h>

#include <cstdlib>

#include "utf.h"
#include "winpath.h"

namespace trigger_match {
namespace {

// A subject as given (for the equality fallback) and as searched (valid UTF-8).
struct Subject {
    std::string_view raw;
    std::string repaired;
    std::string_view text;

    explicit Subject(std::string_view s) : raw(s), text(s) {
        if (!utf::is_valid_utf8(s)) {
            repaired = utf::from_utf16(utf::to_utf16(s));
            text = repaired;
        }
    }
    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;
};

struct MatchDataFree {
    void operator()(pcre2_match_data* md) const { pcre2_match_data_free(md); }
};

bool matches(const CompiledTrigger& t, const Subject& subject, pcre2_match_data* md) {
    if (!t.pattern) return subject.raw == t.value;
    const int rc = pcre2_match(t.pattern.get(), reinterpret_cast<PCRE2_SPTR>(subject.text.data()), subject.text.size(),
                               0, PCRE2_NO_UTF_CHECK, md, nullptr);
    // 0 only says the match data holds fewer groups than the pattern: still a match.
    // Errors (a pattern that exhausts the match limit) count as no match.
    return rc >= 0;
}

}  // namespace

void PatternFree::operator()(pcre2_real_code_8* code) const { pcre2_code_free(code); }

std::string pattern_of(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 8);
    for (char c : value) {
        if (c == '*')
            out += ".*";
        else
            out += c;
    }
    return out;
}

CompiledTrigger compile(const cfg::ProfileTrigger& trigger) {
    CompiledTrigger t{trigger.kind, trigger.value, nullptr};
    const std::string pattern = pattern_of(trigger.value);
    int error = 0;
    PCRE2_SIZE offset = 0;
    // UTF: "." and classes take whole characters; UCP: \w, \d, \b and POSIX classes know
    // letters beyond ASCII. A value that is not valid UTF-8 fails here and so falls back
    // to equality.
    t.pattern.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF | PCRE2_UCP,
                                  &error, &offset, nullptr));
    return t;
}

CompiledTriggers compile(const cfg::Config& config) {
    CompiledTriggers out;
    out.profiles.reserve(config.profiles.size());
    for (const cfg::Profile& p : config.profiles) {
        auto& triggers = out.profiles.emplace_back();
        triggers.reserve(p.triggers.size());
        for (const cfg::ProfileTrigger& t : p.triggers) triggers.push_back(compile(t));
    }
    return out;
}

std::optional<size_t> first_matching_profile(const CompiledTriggers& triggers, std::string_view title,
                                             std::string_view image_path) {
    const Subject title_subject(title);
    const Subject path_subject(image_path);
    const auto name = winpath::file_name(image_path);
    const Subject name_subject(name.value_or(std::string_view{}));

    std::unique_ptr<pcre2_match_data, MatchDataFree> md(pcre2_match_data_create(1, nullptr));
    if (!md) std::abort();

    for (size_t i = 0; i < triggers.profiles.size(); ++i) {
        for (const CompiledTrigger& t : triggers.profiles[i]) {
            const Subject* subject = nullptr;
            switch (t.kind) {
            case cfg::ProfileTriggerKind::WindowTitle: subject = &title_subject; break;
            case cfg::ProfileTriggerKind::BinaryPath: subject = &path_subject; break;
            case cfg::ProfileTriggerKind::BinaryName: subject = name ? &name_subject : nullptr; break;
            }
            if (subject && matches(t, *subject, md.get())) return i;
        }
    }
    return std::nullopt;
}

}  // namespace trigger_match
