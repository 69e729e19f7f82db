/*
 * Computes SHA-256 through the platform's provider: a BCrypt algorithm and hash object on Windows,
 * an EVP digest context elsewhere. Both live in the hidden State that the constructor sets up.
 * Bytes go in through update in any number of pieces, and finish ends the digest with its 32
 * bytes. The one-shot sha256 and the hex helpers build on that sequence. Any provider failure
 * aborts the process instead of returning an error.
 */
#include "sha256.h"

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

#include <algorithm>
#include <cstdlib>

// The digest provider is part of the system; failing to use it means a broken installation.
#ifdef _WIN32
struct Sha256::State {
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~State() {
        // The hash object is destroyed before the provider it was created from.
        if (hash) BCryptDestroyHash(hash);
        if (alg) BCryptCloseAlgorithmProvider(alg, 0);
    }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    if (BCryptOpenAlgorithmProvider(&state_->alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) std::abort();
    if (BCryptCreateHash(state_->alg, &state_->hash, nullptr, 0, nullptr, 0, 0) < 0) std::abort();
}

void Sha256::update(std::string_view bytes) {
    while (!bytes.empty()) {
        // BCryptHashData takes a ULONG length, so the input is fed in pieces of at most 1 GiB.
        const ULONG chunk = static_cast<ULONG>(std::min<size_t>(bytes.size(), 1u << 30));
        if (BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), chunk, 0) < 0)
            std::abort();
        bytes.remove_prefix(chunk);
    }
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    if (BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0) < 0) std::abort();
    return digest;
}
#else
struct Sha256::State {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    if (!state_->ctx || !EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr)) std::abort();
}

void Sha256::update(std::string_view bytes) {
    if (!EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size())) std::abort();
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    unsigned int len = 0;
    // len is not checked, because SHA-256 always produces 32 bytes, the size of digest.
    if (!EVP_DigestFinal_ex(state_->ctx, digest.data(), &len)) std::abort();
    return digest;
}
#endif

Sha256::~Sha256() = default;

Sha256Digest sha256(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.finish();
}

std::string hex_digest(const Sha256Digest& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (uint8_t b : digest) {
        // High half of the byte first: 0xa5 becomes "a5".
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

std::string sha256_hex(std::string_view bytes) { return hex_digest(sha256(bytes)); }
