#pragma once
// Sensitivities by settings-file path. Keys compare as Windows paths, component by component:
// \ and / are the same separator, repeated separators and "." components do not count; the
// letter case does.
#include <map>
#include <string>
#include <string_view>

struct PathKeyLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

using SensitivityMap = std::map<std::string, double, PathKeyLess>;

// Same keys, and values equal as doubles (NaN equals nothing).
bool same_sensitivities(const SensitivityMap& a, const SensitivityMap& b);
