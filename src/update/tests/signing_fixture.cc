/*
 * Creates an RSA key with OpenSSL and turns its public key and its signatures into unpadded
 * Base64, and makes repeatable pseudo-random bytes to sign.
 */
#include "update/tests/signing_fixture.h"

#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "update/base64.h"

// The constructor throws when generation fails, so a live object always holds a key for the
// destructor to free.
TestSigningKey::TestSigningKey(int bits) : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits))) {
    if (key_ == nullptr) throw std::runtime_error("RSA key generation failed");
}

TestSigningKey::~TestSigningKey() { EVP_PKEY_free(key_); }

std::string TestSigningKey::PublicKeyText() const {
    unsigned char* der = nullptr;
    // With der null, i2d_PublicKey allocates the DER buffer itself; it is freed once encoded.
    const int length = i2d_PublicKey(key_, &der);
    if (length <= 0) throw std::runtime_error("public key encoding failed");
    std::string text = Base64EncodeUnpadded(der, static_cast<size_t>(length));
    OPENSSL_free(der);
    return text;
}

std::string TestSigningKey::Sign(const std::vector<uint8_t>& bytes, SigningDigest digest) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t length = 0;
    std::vector<uint8_t> signature;
    const EVP_MD* md = digest == SigningDigest::kSha1 ? EVP_sha1() : EVP_sha256();
    // The first DigestSignFinal, with no buffer, only reports the largest signature size; the
    // second writes it, and the vector is cut to the real length.
    bool ok = ctx != nullptr && EVP_DigestSignInit(ctx, nullptr, md, nullptr, key_) == 1 &&
              EVP_DigestSignUpdate(ctx, bytes.data(), bytes.size()) == 1 &&
              EVP_DigestSignFinal(ctx, nullptr, &length) == 1;
    if (ok) {
        signature.resize(length);
        ok = EVP_DigestSignFinal(ctx, signature.data(), &length) == 1;
        signature.resize(length);
    }
    // The context is freed on every path before any throw.
    EVP_MD_CTX_free(ctx);
    if (!ok) throw std::runtime_error("signing failed");
    return Base64EncodeUnpadded(signature.data(), signature.size());
}

std::vector<uint8_t> SampleInstaller(std::size_t size) {
    std::vector<uint8_t> bytes(size);
    // A fixed seed and a linear congruential step give the same bytes for the same size on every
    // run; each byte is the state's top eight bits.
    uint32_t state = 0x12345678u;
    for (auto& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}
