#pragma once
// Semantic versions (SemVer 2.0.0), as the published version file names them.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace semver {

struct SemVer {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    std::vector<std::string> pre;    // pre-release identifiers, after "-"
    std::vector<std::string> build;  // build identifiers, after "+"
    // Every part, build included; precedence is `compare` below.
    bool operator==(const SemVer&) const = default;
};

// The whole text must be one version: no white space, no "v" in front.
Result<SemVer> parse(std::string_view text);

// The body of the version file: white space at both ends is dropped first.
Result<SemVer> parse_version_file(std::string_view body);

std::string to_string(const SemVer& v);

// Precedence: build identifiers are ignored, so 1.0.0+a and 1.0.0+b are equivalent.
std::strong_ordering compare(const SemVer& a, const SemVer& b);

inline bool newer_than(const SemVer& a, const SemVer& b) { return compare(a, b) > 0; }

}  // namespace semver
