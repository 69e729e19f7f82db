// Reads text as the configuration file: written configurations of random strings (whole and
// mutated), deep nesting, anchors and aliases multiplying what is built, odd scalars, and
// random bytes. Every input must end with a configuration or an error; a configuration read
// must write and read back the same, so the writer is checked on everything the reader takes.
#include <algorithm>
#include <string>
#include <string_view>

#include "cfg.h"
#include "random_driver.h"

using namespace fuzz;

namespace {

struct {
    uint64_t configs = 0;
    uint64_t errors = 0;
} seen;

// Bytes that change what YAML means: indicators, breaks, quotes, and bytes that are no UTF-8.
void mutate_text(Rng& rng, Bytes& data) {
    static constexpr uint8_t interesting[] = {0x00, '\t', '\n', '\r', ' ', ':', '-', '?', '[', ']', '{', '}', ',',
                                              '&', '*', '!', '#', '\'', '"', '|', '>', '%', 0x80, 0xC3, 0xFF};
    mutate(rng, data, interesting);
}

// Pieces of scalars that need care: indicators, quotes, breaks, number and boolean forms,
// characters of every UTF-8 width, and characters that only escapes can carry.
std::string random_scalar_text(Rng& rng) {
    static constexpr const char* pieces[] = {
        "a",  " ",  ":",  ": ", " #",  "#",    "'",      "\"",    "\\",    "\n",   "\r\n",  "\t",   "*",
        "-",  "- ", "?",  "[",  "]",   "{",    "}",      ",",     "&",     "!",    "|",     ">",    "%",
        "@",  "`",  "~",  "1",  "0x1F", "1:30", "1_000", ".inf", "-.5e3", "true", "null",  "Off",  "<<",
        "=",  "---", "...", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x8E\xAE", "\xF0\xA0\x80\x80", "\xC2\x85",
        "\xE2\x80\xA8", "\xEF\xBB\xBF", "\x01", "\x7F", "\x1B", "\xC2\xA0", "\xEF\xBF\xBE"};
    std::string text;
    const size_t n = rng.one_in(10) ? rng.below(40) : rng.below(5);
    for (size_t i = 0; i < n; ++i) text += pieces[rng.below(std::size(pieces))];
    if (rng.one_in(50)) text += std::string(rng.below(3000), rng.one_in(2) ? '7' : ' ');
    return text;
}

cfg::Config random_config(Rng& rng) {
    cfg::Config c;
    c.version = random_number(rng);
    c.disable_when_glidewarp_gui_is = rng.one_in(2);
    c.disable_when_glidewarp_gui_is_kind = cfg::all_running_kinds[rng.below(2)];
    c.rawaccel_dir = random_scalar_text(rng);
    const size_t profiles = rng.below(4);
    for (size_t p = 0; p < profiles; ++p) {
        cfg::Profile profile{random_scalar_text(rng), random_scalar_text(rng), random_scalar_text(rng), {}};
        const size_t triggers = rng.below(4);
        for (size_t t = 0; t < triggers; ++t)
            profile.triggers.push_back({cfg::all_trigger_kinds[rng.below(3)], random_scalar_text(rng)});
        c.profiles.push_back(std::move(profile));
    }
    c.default_profile_file = random_scalar_text(rng);
    c.start_minimized = rng.one_in(2);
    c.turn_baseline = static_cast<int64_t>(random_number(rng));
    c.experimental = rng.one_in(2);
    c.sens_matcher_crosshair = rng.one_in(2);
    return c;
}

std::string written_config(Rng& rng) {
    auto text = cfg::to_yaml(random_config(rng));
    return text ? *text : std::string();
}

// Brackets, braces or indented sequences nested up to 20,000 levels, closed or not.
std::string deep_nesting(Rng& rng) {
    const size_t levels = rng.one_in(4) ? 60 + rng.below(10) : rng.one_in(8) ? rng.below(20000) : rng.below(400);
    std::string text = "version: 1\nextra: ";
    switch (rng.below(3)) {
        case 0:
            text += std::string(levels, '[');
            if (rng.one_in(2)) text += std::string(levels, ']');
            break;
        case 1:
            for (size_t i = 0; i < levels; ++i) text += "{a: ";
            text += "b";
            if (rng.one_in(2)) text += std::string(levels, '}');
            break;
        default:  // the text grows with the square of the depth
            text += "\n";
            for (size_t i = 1; i <= std::min<size_t>(levels, 300); ++i) text += std::string(2 * i, ' ') + "- a:\n";
    }
    return text + "\n";
}

// Anchors and aliases that multiply what is built: a trigger list aliased by many profiles,
// each trigger aliasing one long text, or lists of lists under an unknown key.
std::string aliases(Rng& rng) {
    std::string text = "version: 1\nv: &v " + std::string(rng.one_in(4) ? rng.below(3000) : rng.below(20), 'x') + "\n";
    if (rng.one_in(2)) {
        text += "t: &t [";
        for (size_t i = rng.below(400); i > 0; --i) text += "{kind: WindowTitle, value: *v}, ";
        text += "]\np: &p {id: a, name: *v, file: f, triggers: *t}\nprofiles: [";
        for (size_t i = rng.below(400); i > 0; --i) text += "*p, ";
        text += "]\n";
    } else {
        const size_t levels = 1 + rng.below(8);
        for (size_t level = 1; level <= levels; ++level) {
            text += "a" + std::to_string(level) + ": &a" + std::to_string(level) + " [";
            for (size_t i = 1 + rng.below(20); i > 0; --i) {
                const size_t earlier = rng.below(level);
                text += earlier == 0 ? "*v, " : "*a" + std::to_string(earlier) + ", ";
            }
            text += "]\n";
        }
    }
    if (rng.one_in(4)) text += "more: *missing\n";
    return text;
}

// A written configuration with a few values replaced by scalars the records must refuse or
// take with care: tags, escapes, huge numbers, block scalars with indicators, collections,
// aliases; sometimes behind a directive or followed by a second document.
std::string odd_scalars(Rng& rng) {
    static constexpr const char* values[] = {
        "~", "''", "!!str 5", "!foo bar", "!!binary aGk=", "\"\\x00\\U0001F3AE\\uD800\"", "'it''s'",
        "18446744073709551616", "-9223372036854775809", "99999999999999999999999999999999", "+5", "-0", "0x10",
        "|2-\n   x", ">+\n  folded\n", "[a, b]", "{kind: x}", "&x y", "*x", "\"\\L\\P\\N\\_\"", "true", "TRUE",
        "tRUE", "ActiveWindow", "running", "\"tab\\there\"", "[]", "{}", "? a", "- a"};
    std::string text = written_config(rng);
    for (size_t n = 1 + rng.below(3); n > 0; --n) {
        size_t colon = text.find(": ", rng.below(text.size() + 1));
        if (colon == std::string::npos) colon = text.find(": ");
        if (colon == std::string::npos) break;
        const size_t end = text.find('\n', colon);
        text.replace(colon + 2, end == std::string::npos ? std::string::npos : end - colon - 2,
                     values[rng.below(std::size(values))]);
    }
    if (rng.one_in(6)) text = "%YAML 1.1\n---\n" + text;
    if (rng.one_in(6)) text += "---\nversion: 2\n";
    return text;
}

Bytes to_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace

namespace fuzz {

Bytes input(Rng& rng) {
    Bytes data;
    switch (rng.below(9)) {
        case 0: data = to_bytes(written_config(rng)); break;
        case 1:
        case 2: data = to_bytes(written_config(rng)); mutate_text(rng, data); break;
        case 3: data = to_bytes(deep_nesting(rng)); break;
        case 4: data = to_bytes(aliases(rng)); break;
        case 5: data = to_bytes(aliases(rng)); mutate_text(rng, data); break;
        case 6: data = to_bytes(odd_scalars(rng)); break;
        case 7: data = to_bytes(odd_scalars(rng)); mutate_text(rng, data); break;
        default: data = random_bytes(rng); break;
    }
    return data;
}

std::string tally() {
    return std::to_string(seen.configs) + " configurations, " + std::to_string(seen.errors) + " errors";
}

}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto check = [&](bool ok, const char* rule) {
        if (!ok) broken({data, size}, rule);
    };
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto config = cfg::from_yaml(text);
    if (!config) {
        ++seen.errors;
        check(config.error().chain.size() == 1 && !config.error().message().empty(), "an error without a message");
        return 0;
    }
    ++seen.configs;
    auto written = cfg::to_yaml(*config);
    check(written.has_value(), "a configuration read cannot be written");
    auto again = cfg::from_yaml(*written);
    check(again.has_value(), "the written text does not read");
    check(*again == *config, "the written text reads back differently");
    return 0;
}
