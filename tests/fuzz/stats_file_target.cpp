// Decodes bytes as the content of meta.bin: records as the daemon writes them (whole,
// concatenated, mutated), records no daemon writes (identifiers of other lengths, running times
// that are not finite), hand-made protobuf with every wire type and deep groups, and random
// bytes. Every input must end with a record or an error; a record read keeps the file's limits
// and encodes to no more bytes than it came from, which decode to the same record.
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "random_driver.h"
#include "stats/stats.h"

using namespace fuzz;

namespace {

struct {
    uint64_t records = 0;
    uint64_t errors = 0;
} seen;

// Keys of the record's fields and of groups, and varint edges.
void mutate_record(Rng& rng, Bytes& data) {
    static constexpr uint8_t interesting[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x08, 0x10, 0x12, 0x18,
                                              0x21, 0x50, 0x0B, 0x0C, 0x0F, 0x11};
    mutate(rng, data, interesting);
}

double random_running_time(Rng& rng) {
    static constexpr double interesting[] = {0.0, -0.0, 60.5, 1e300, -1.0, std::numeric_limits<double>::infinity(),
                                             std::numeric_limits<double>::quiet_NaN(),
                                             std::numeric_limits<double>::denorm_min()};
    if (rng.one_in(2)) return interesting[rng.below(std::size(interesting))];
    return std::bit_cast<double>(rng.next());
}

stats::Stats random_record(Rng& rng) {
    stats::Stats s;
    s.version = static_cast<uint32_t>(random_number(rng));
    const size_t id_size = rng.one_in(8) ? rng.below(40) : rng.one_in(4) ? 0 : 16;
    for (size_t i = 0; i < id_size; ++i) s.client_id += static_cast<char>(rng.next());
    s.boot_count = random_number(rng);
    s.total_running_time_sec = random_running_time(rng);
    s.profile_count = random_number(rng);
    s.trigger_count = random_number(rng);
    s.trigger_window_title_count = random_number(rng);
    s.trigger_binary_path_count = random_number(rng);
    s.trigger_binary_name_count = random_number(rng);
    s.profile_switch_count = random_number(rng);
    return s;
}

Bytes encoded_records(Rng& rng) {
    Bytes out;
    const size_t n = 1 + rng.below(3);
    for (size_t i = 0; i < n; ++i) {
        const std::string bytes = stats::encode(random_record(rng));
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

Bytes hand_made(Rng& rng) {
    Bytes out;
    random_fields(rng, out, 0);
    return out;
}

}  // namespace

namespace fuzz {

Bytes input(Rng& rng) {
    Bytes data;
    switch (rng.below(5)) {
        case 0: data = encoded_records(rng); break;
        case 1: data = encoded_records(rng); mutate_record(rng, data); break;
        case 2: data = hand_made(rng); break;
        case 3: data = hand_made(rng); mutate_record(rng, data); break;
        default: data = random_bytes(rng); break;
    }
    return data;
}

std::string tally() {
    return std::to_string(seen.records) + " records, " + std::to_string(seen.errors) + " errors";
}

}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto check = [&](bool ok, const char* rule) {
        if (!ok) broken({data, size}, rule);
    };
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto record = stats::decode_file(bytes);
    if (!record) {
        ++seen.errors;
        check(record.error().chain.size() == 1 && !record.error().message().empty(), "an error without a message");
        return 0;
    }
    ++seen.records;
    check(record->client_id.empty() || record->client_id.size() == 16, "a client_id of another length was kept");
    check(std::isfinite(record->total_running_time_sec), "a running time that is not finite was kept");
    const std::string again = stats::encode(*record);
    check(again.size() <= size, "re-encoding made the record longer");
    auto back = stats::decode_file(again);
    check(back && *back == *record, "the re-encoded record decodes differently");
    return 0;
}
