#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// SHA-256 through the platform: BCrypt on Windows, OpenSSL's libcrypto in the native build.
using Sha256Digest = std::array<uint8_t, 32>;

// A digest of bytes that arrive in pieces.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // Ends the digest; call once.
    Sha256Digest finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

Sha256Digest sha256(std::string_view bytes);

// 64 lower-case hexadecimal digits, high half of each byte first.
std::string hex_digest(const Sha256Digest& digest);
std::string sha256_hex(std::string_view bytes);
