#include "sha256.h"

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

#include <algorithm>
#include <cstdlib>

std::array<uint8_t, 32> sha256(std::string_view bytes) {
    std::array<uint8_t, 32> digest{};
#ifdef _WIN32
    // The SHA-256 provider is part of the system; failing to use it means a broken Windows.
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_HASH_HANDLE h = nullptr;
    if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) std::abort();
    if (BCryptCreateHash(alg, &h, nullptr, 0, nullptr, 0, 0) < 0) std::abort();
    size_t done = 0;
    do {
        const ULONG chunk = static_cast<ULONG>(std::min<size_t>(bytes.size() - done, 1u << 30));
        if (BCryptHashData(h, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + done)), chunk, 0) < 0)
            std::abort();
        done += chunk;
    } while (done < bytes.size());
    if (BCryptFinishHash(h, digest.data(), static_cast<ULONG>(digest.size()), 0) < 0) std::abort();
    BCryptDestroyHash(h);
    BCryptCloseAlgorithmProvider(alg, 0);
#else
    unsigned int len = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), digest.data(), &len, EVP_sha256(), nullptr)) std::abort();
#endif
    return digest;
}

std::string sha256_hex(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (uint8_t b : sha256(bytes)) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}
