#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// SHA-256 through the platform: BCrypt on Windows, OpenSSL's libcrypto in the native build.
std::array<uint8_t, 32> sha256(std::string_view bytes);

// 64 lower-case hexadecimal digits, high half of each byte first.
std::string sha256_hex(std::string_view bytes);
