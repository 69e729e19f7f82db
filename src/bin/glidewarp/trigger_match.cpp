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

// The bound on one match. Ordinary patterns take about one step per character of the subject,
// so titles and paths tens of thousands of characters long stay well inside it; at the bound
// a match has cost a millisecond or two (a fraction of that as machine code). The depth bound
// caps the memory of nested backtracking: a repeated group over a few thousand words.
constexpr uint32_t kMatchLimit = 100'000;
constexpr uint32_t kDepthLimit = 10'000;

struct MatchDataFree {
    void operator()(pcre2_match_data* md) const { pcre2_match_data_free(md); }
};

enum class Found { Yes, No, OverBound };

int run_match(const CompiledTrigger& t, const Subject& subject, pcre2_match_data* md, pcre2_match_context* limits,
              uint32_t options) {
    return pcre2_match(t.pattern.get(), reinterpret_cast<PCRE2_SPTR>(subject.text.data()), subject.text.size(), 0,
                       PCRE2_NO_UTF_CHECK | options, md, limits);
}

Found matches(const CompiledTrigger& t, const Subject& subject, pcre2_match_data* md, pcre2_match_context* limits) {
    if (!t.pattern) return subject.raw == t.value ? Found::Yes : Found::No;
    int rc = run_match(t, subject, md, limits, 0);
    // The compiled code's stack is small; the interpreter, bounded alike, keeps its frames on the heap.
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) rc = run_match(t, subject, md, limits, PCRE2_NO_JIT);
    // 0 only says the match data holds fewer groups than the pattern: still a match.
    if (rc >= 0) return Found::Yes;
    switch (rc) {
        case PCRE2_ERROR_MATCHLIMIT:
        case PCRE2_ERROR_DEPTHLIMIT:
        case PCRE2_ERROR_HEAPLIMIT: return Found::OverBound;
        default: return Found::No;
    }
}

}  // namespace

void PatternFree::operator()(pcre2_real_code_8* code) const { pcre2_code_free(code); }
void MatchLimitsFree::operator()(pcre2_real_match_context_8* context) const { pcre2_match_context_free(context); }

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
    // Machine code makes each step several times cheaper; where it is not available the
    // interpreter runs the pattern under the same bound.
    if (t.pattern) pcre2_jit_compile(t.pattern.get(), PCRE2_JIT_COMPLETE);
    return t;
}

CompiledTriggers compile(const cfg::Config& config) {
    CompiledTriggers out;
    out.limits.reset(pcre2_match_context_create(nullptr));
    if (!out.limits) std::abort();
    pcre2_set_match_limit(out.limits.get(), kMatchLimit);
    pcre2_set_depth_limit(out.limits.get(), kDepthLimit);
    out.profiles.reserve(config.profiles.size());
    for (const cfg::Profile& p : config.profiles) {
        auto& triggers = out.profiles.emplace_back();
        triggers.reserve(p.triggers.size());
        for (const cfg::ProfileTrigger& t : p.triggers) triggers.push_back(compile(t));
    }
    return out;
}

Match first_matching_profile(const CompiledTriggers& triggers, std::string_view title, std::string_view image_path) {
    const Subject title_subject(title);
    const Subject path_subject(image_path);
    const auto name = winpath::file_name(image_path);
    const Subject name_subject(name.value_or(std::string_view{}));

    std::unique_ptr<pcre2_match_data, MatchDataFree> md(pcre2_match_data_create(1, nullptr));
    if (!md) std::abort();

    Match out;
    for (size_t i = 0; i < triggers.profiles.size(); ++i) {
        for (size_t k = 0; k < triggers.profiles[i].size(); ++k) {
            const CompiledTrigger& t = triggers.profiles[i][k];
            const Subject* subject = nullptr;
            switch (t.kind) {
            case cfg::ProfileTriggerKind::WindowTitle: subject = &title_subject; break;
            case cfg::ProfileTriggerKind::BinaryPath: subject = &path_subject; break;
            case cfg::ProfileTriggerKind::BinaryName: subject = name ? &name_subject : nullptr; break;
            }
            if (!subject) continue;
            const Found found = matches(t, *subject, md.get(), triggers.limits.get());
            if (found == Found::OverBound) out.over_bound.push_back({i, k});
            if (found == Found::Yes) {
                out.profile = i;
                return out;
            }
        }
    }
    return out;
}

}  // namespace trigger_match
