// The system's (CNG) SHA digests and RSA signature checks (PKCS#1 v1.5),
// for the installer's signatures and the signed answers of the service.
//
// Keys are in the library's text form (unpadded Base64 of the DER of a
// PKCS#1 RSAPublicKey, read by ReadRsaPublicKeyText); signatures are
// unpadded Base64 of exactly the key's modulus length.
#pragma once

#include <windows.h>
#include <bcrypt.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/win_handle.h"

enum class DigestKind { kSha1, kSha256 };

// A running SHA digest.
class ShaDigest {
public:
    bool Start(DigestKind kind);
    void Add(const uint8_t* bytes, std::size_t count);
    // The digest of everything added; empty when the system failed a step.
    // The digest cannot be added to afterwards.
    std::vector<uint8_t> Finish();
    DigestKind Kind() const { return kind_; }

private:
    unique_bcrypt_algorithm provider_;
    unique_bcrypt_hash hash_;
    DigestKind kind_ = DigestKind::kSha1;
    ULONG length_ = 0;
    bool ok_ = false;
};

// One public key, imported into the system.
class RsaVerifyKey {
public:
    // None when the text is no key or the system refuses it.
    static std::unique_ptr<RsaVerifyKey> FromText(const char* keyText);

    // True when `signatureText` decodes to exactly the key's signature
    // length and is its valid signature of `digest`, a digest of `kind`.
    bool Verify(DigestKind kind, const std::vector<uint8_t>& digest, const std::string& signatureText) const;

private:
    RsaVerifyKey() = default;
    unique_bcrypt_algorithm provider_;
    unique_bcrypt_key key_;
    std::size_t signatureLength_ = 0;
};

// The keys of a list of key texts that can be imported; texts that are no
// key are left out.
std::vector<std::unique_ptr<RsaVerifyKey>> ImportKeys(const std::vector<std::string>& keyTexts);
