#include "ulid.h"

#include <chrono>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <sys/random.h>
#include <cerrno>
#endif

namespace ulid {
namespace {

// The system generator fails only on a broken system; an identifier from a weaker source
// would silently collide, so the program ends instead.
void random_bytes(uint8_t* out, size_t n) {
#ifdef _WIN32
    if (BCryptGenRandom(nullptr, out, static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0) std::abort();
#else
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::getrandom(out + done, n - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            std::abort();
        }
        done += static_cast<size_t>(got);
    }
#endif
}

}  // namespace

Ulid from_parts(uint64_t unix_ms, const std::array<uint8_t, 10>& random) {
    Ulid id{};
    for (int i = 0; i < 6; ++i) id[static_cast<size_t>(i)] = static_cast<uint8_t>(unix_ms >> (8 * (5 - i)));
    for (size_t i = 0; i < random.size(); ++i) id[6 + i] = random[i];
    return id;
}

Ulid generate() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    std::array<uint8_t, 10> random;
    random_bytes(random.data(), random.size());
    return from_parts(static_cast<uint64_t>(ms), random);
}

std::string to_text(const Ulid& id) {
    static constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    // 128 bits in 26 digits of 5 bits: the text starts with two implied zero bits.
    auto bit = [&id](int k) {  // bit k of the 128-bit number, 0 the least significant
        if (k >= 128) return 0;
        return (id[static_cast<size_t>(15 - k / 8)] >> (k % 8)) & 1;
    };
    std::string out(26, '0');
    for (int digit = 0; digit < 26; ++digit) {
        int v = 0;
        for (int b = 4; b >= 0; --b) v = (v << 1) | bit(5 * digit + b);
        out[static_cast<size_t>(25 - digit)] = kAlphabet[v];
    }
    return out;
}

std::string to_bytes(const Ulid& id) { return std::string(id.begin(), id.end()); }

}  // namespace ulid
