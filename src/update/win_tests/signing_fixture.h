// Key pairs and signatures made on the spot, in the form the update service
// publishes them, through the system's CNG (as the library's own check).
#pragma once

#include <windows.h>
#include <bcrypt.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/win_handle.h"

enum class SigningDigest { kSha1, kSha256 };

class TestSigningKey {
public:
    explicit TestSigningKey(int bits = 2048);
    // The private key of a PEM text (the build tree's throwaway key: PKCS#8
    // or PKCS#1); a key that cannot be read signs nothing (Sign returns "").
    static TestSigningKey* FromPem(const std::string& pemText);
    // The same from a PEM file of the build tree (a Linux path).
    static std::unique_ptr<TestSigningKey> FromPemFile(const std::string& unixPath);

    // Unpadded Base64 of the DER RSAPublicKey.
    std::string PublicKeyText() const;
    // Unpadded Base64 of the PKCS#1 v1.5 signature of the bytes.
    std::string Sign(const std::vector<uint8_t>& bytes, SigningDigest digest = SigningDigest::kSha1) const;

    TestSigningKey(const TestSigningKey&) = delete;
    TestSigningKey& operator=(const TestSigningKey&) = delete;

private:
    struct NoKey {};
    explicit TestSigningKey(NoKey) {}
    unique_bcrypt_algorithm provider_;
    unique_bcrypt_key key_;
};

// The answer text followed by its signature comment, as the link-target
// service signs its answers (SHA-256).
std::string SignAnswer(const TestSigningKey& key, const std::string& xml);

// Lowercase hex of the bytes' SHA-256, as a signed answer names it.
std::string Sha256Hex(const std::vector<uint8_t>& bytes);

// Deterministic installer-like bytes.
std::vector<uint8_t> SampleInstaller(std::size_t size);
