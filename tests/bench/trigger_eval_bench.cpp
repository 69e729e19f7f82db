// How long one trigger evaluation takes over 100 profiles with 5 triggers each, none of
// which matches (the worst case: every trigger is tried).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "trigger_match.h"

int main() {
    cfg::Config config = cfg::default_config();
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

    using Clock = std::chrono::steady_clock;
    auto t0 = Clock::now();
    const trigger_match::CompiledTriggers compiled = trigger_match::compile(config);
    const double compile_us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();

    std::vector<double> samples;
    size_t matches = 0;
    for (int round = 0; round < 51; ++round) {
        constexpr int kPerRound = 200;
        t0 = Clock::now();
        for (int i = 0; i < kPerRound; ++i)
            matches += trigger_match::first_matching_profile(compiled, title, path).has_value();
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kPerRound);
    }
    std::sort(samples.begin(), samples.end());
    std::printf("trigger evaluation, 100 profiles x 5 triggers (no match): median %.1f us, max %.1f us "
                "(target < 500 us); compiling them once: %.0f us%s\n",
                samples[samples.size() / 2], samples.back(), compile_us, matches ? " [unexpected match]" : "");
    return 0;
}
