// How long one trigger evaluation takes over 100 profiles with 5 triggers each, none of
// which matches (the worst case: every trigger is tried); and how long one takes when costly
// patterns, each stopped by the bound on one match, stand before the matching profile.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "trigger_match.h"

namespace {

using Clock = std::chrono::steady_clock;

// Microseconds per evaluation, one sample per round, sorted.
std::vector<double> evaluation_times(const trigger_match::CompiledTriggers& compiled, const std::string& title,
                                     const std::string& path, int per_round, size_t& matches) {
    std::vector<double> samples;
    for (int round = 0; round < 51; ++round) {
        const auto t0 = Clock::now();
        for (int i = 0; i < per_round; ++i)
            matches += trigger_match::first_matching_profile(compiled, title, path).profile.has_value();
        // The round's elapsed time is divided by `per_round`, giving microseconds for a single
        // evaluation; for example, 200 calls taking 10000 us give a sample of 50 us.
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / per_round);
    }
    // The samples are sorted ascending so the caller can read the median at index `size() / 2`
    // (index 25 of 51) and the maximum at `back()`.
    std::sort(samples.begin(), samples.end());
    return samples;
}

}  // namespace

int main() {
    cfg::Config config = cfg::default_config();
    // Each of the 100 profiles gets five triggers whose text includes its own index, so no two
    // profiles share a pattern and all 500 are tried against the title and path below.
    for (int p = 0; p < 100; ++p) {
        cfg::Profile profile{"profile-" + std::to_string(p), "Profile " + std::to_string(p),
                             "p" + std::to_string(p) + ".json", {}};
        const std::string n = std::to_string(p);
        profile.triggers = {{cfg::ProfileTriggerKind::WindowTitle, "*Game " + n + " - Chapter*"},
                            {cfg::ProfileTriggerKind::BinaryName, "game" + n + ".exe"},
                            {cfg::ProfileTriggerKind::BinaryPath, R"(C:\\Games\\Title)" + n + R"(\\*)"},
                            {cfg::ProfileTriggerKind::WindowTitle, "^Launcher (" + n + "|beta)$"},
                            {cfg::ProfileTriggerKind::BinaryName, "*shipping" + n + "*"}};
        config.profiles.push_back(std::move(profile));
    }
    const std::string title = "Untitled - Notepad: a document with a long enough title to search through";
    const std::string path = R"(C:\Program Files\WindowsApps\Microsoft.WindowsNotepad_11.2312.18.0_x64\Notepad\Notepad.exe)";

    // Compilation is timed once and kept apart from the evaluation loop, which reuses the compiled
    // form.
    auto t0 = Clock::now();
    const trigger_match::CompiledTriggers compiled = trigger_match::compile(config);
    const double compile_us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();

    size_t matches = 0;
    // This runs 51 rounds of 200 evaluations; any match is reported in the output, because this
    // workload is built to match nothing.
    const auto samples = evaluation_times(compiled, title, path, 200, matches);
    std::printf("trigger evaluation, 100 profiles x 5 triggers (no match): median %.1f us, max %.1f us "
                "(target < 500 us); compiling them once: %.0f us%s\n",
                samples[samples.size() / 2], samples.back(), compile_us, matches ? " [unexpected match]" : "");

    cfg::Config costly = cfg::default_config();
    cfg::Profile slow{"slow", "Slow", "slow.json", {}};
    // Each of these patterns nests a repetition, so against a long run of 'a's it can try very
    // many ways to split the run before it fails.
    for (const char* pattern : {"^(a+)+$", "^(\\w+\\s?)+$", "^(a|aa)+$", "^(a|a?)+$"})
        slow.triggers.push_back({cfg::ProfileTriggerKind::WindowTitle, pattern});
    // The matching profile comes after `slow`, so it is reached only after all four costly
    // patterns have been given up on.
    costly.profiles = {slow, cfg::Profile{"game", "Game", "game.json", {{cfg::ProfileTriggerKind::WindowTitle, "!"}}}};
    // The title is 244 'a's plus '!', 245 characters in all; the final '!' keeps the all-'a'
    // patterns from ever matching.
    const std::string long_title = std::string(244, 'a') + "!";
    matches = 0;
    // Only 20 evaluations run per round because each one costs far more; every evaluation must
    // still match, for 51 * 20 = 1020 matches.
    const auto bounded = evaluation_times(trigger_match::compile(costly), long_title, path, 20, matches);
    std::printf("trigger evaluation, 4 costly patterns before the matching profile (%zu-character title, each "
                "stopped by the bound on one match): median %.0f us, max %.0f us%s\n",
                long_title.size(), bounded[bounded.size() / 2], bounded.back(),
                matches == 51 * 20 ? "" : " [the matching profile was missed]");
    return 0;
}
