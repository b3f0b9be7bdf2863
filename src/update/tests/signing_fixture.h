// Key pairs and signatures made on the spot, in the form the update service
// publishes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct evp_pkey_st;

enum class SigningDigest { kSha1, kSha256 };

class TestSigningKey {
public:
    explicit TestSigningKey(int bits = 2048);
    ~TestSigningKey();

    // Unpadded Base64 of the DER RSAPublicKey.
    std::string PublicKeyText() const;
    // Unpadded Base64 of the PKCS#1 v1.5 signature of the bytes.
    std::string Sign(const std::vector<uint8_t>& bytes, SigningDigest digest = SigningDigest::kSha1) const;

    TestSigningKey(const TestSigningKey&) = delete;
    TestSigningKey& operator=(const TestSigningKey&) = delete;

private:
    evp_pkey_st* key_;
};

// Deterministic installer-like bytes.
std::vector<uint8_t> SampleInstaller(std::size_t size);
