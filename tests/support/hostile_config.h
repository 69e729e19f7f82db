#pragma once
// Configuration files made to hurt a reader: deep nesting, aliases that multiply what is
// built, numbers of thousands of digits. Each must be refused with an error naming the
// problem, and a daemon that meets one on reload keeps the configuration in force.
#include <ostream>
#include <string>
#include <vector>

namespace testing_support {

struct HostileConfig {
    const char* name;
    std::string text;
    std::string message;  // the start of the reader's innermost message
};

inline void PrintTo(const HostileConfig& c, std::ostream* os) { *os << c.name; }

inline std::vector<HostileConfig> hostile_configs() {
    const std::string head =
        "version: 1\n"
        "disable_when_glidewarp_gui_is: false\n"
        "disable_when_glidewarp_gui_is_kind: ActiveWindow\n"
        "rawaccel_dir: R\n"
        "default_profile_file: settings.json\n";

    std::string nested_maps = head + "extra:\n";
    for (int level = 1; level <= 100; ++level) nested_maps += std::string(2 * level, ' ') + "a:\n";

    // 1,000 profiles of 100 triggers: half a million nodes once expanded.
    std::string many = head + "t: &t [";
    for (int i = 0; i < 100; ++i) many += "{kind: WindowTitle, value: Shooter}, ";
    many += "]\np: &p {id: a, name: b, file: c, triggers: *t}\nprofiles: [";
    for (int i = 0; i < 1000; ++i) many += "*p, ";
    many += "]\n";

    // Few nodes, but a 200 KB text a hundred times over: 20 MB.
    std::string long_text = head + "v: &v " + std::string(200000, 'x') + "\nprofiles:\n- id: a\n  name: b\n  file: c\n  triggers: [";
    for (int i = 0; i < 100; ++i) long_text += "{kind: WindowTitle, value: *v}, ";
    long_text += "]\n";

    return {
        {"DeepFlowNesting", "version: " + std::string(10000, '['), "nested deeper than 64 levels at line 1 column 73"},
        {"DeepBlockNesting", nested_maps, "nested deeper than 64 levels at line 70 column 129"},
        {"AliasesMultiplyingNodes", many, "more than 100000 nodes once aliases are expanded at line "},
        {"AliasesMultiplyingText", long_text, "more than 16 MiB of text once aliases are expanded at line "},
        {"ThousandsOfDigits", "version: " + std::string(5000, '9') + "\n" + head.substr(head.find('\n') + 1) +
                                  "profiles: []\n",
         "invalid "},
    };
}

}  // namespace testing_support
