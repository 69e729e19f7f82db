#pragma once
// The daemon's usage counters and the file "meta.bin" in the configuration folder that
// holds them: one Protocol Buffers message (proto/stats.proto), nothing else.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "error.h"

namespace stats {

struct Stats {
    uint32_t version = 0;
    std::string client_id;  // bytes: a ULID's 16-byte binary form, or empty
    uint64_t boot_count = 0;
    double total_running_time_sec = 0.0;
    uint64_t profile_count = 0;
    uint64_t trigger_count = 0;
    uint64_t trigger_window_title_count = 0;
    uint64_t trigger_binary_path_count = 0;
    uint64_t trigger_binary_name_count = 0;
    uint64_t profile_switch_count = 0;
    bool operator==(const Stats&) const = default;
};

// Fields in number order; zero numbers, an empty client_id and a running time equal to 0.0
// are left out.
std::string encode(const Stats& stats);

// Standard Protocol Buffers decoding: any field order, the last value of a field wins,
// unknown fields are skipped; a wrong wire type, a bad varint or a truncated field fails.
Result<Stats> decode(std::string_view bytes);

// The content of "meta.bin": a message as `decode` reads it that also keeps the limits of
// every record a daemon writes (a 16-byte client_id or none, a finite running time).
Result<Stats> decode_file(std::string_view bytes);

// Adds one; a counter at its maximum stays there instead of starting again from 0.
inline void count_one(uint64_t& counter) {
    if (counter < UINT64_MAX) ++counter;
}

// cfg::config_dir() / "meta.bin"
std::filesystem::path file_path();

// Errors carry only the I/O or decoding message. A file over 4 KiB is not read.
Result<Stats> load();
// Replaces the file in one step: a crash mid-save leaves the previous content whole.
Status save(const Stats& stats);

}  // namespace stats
