/*
 * Wraps the system's CNG for SHA digests and PKCS#1 v1.5 RSA signature checks. A ShaDigest runs
 * Start, then any number of Add calls, then Finish; a failed step clears ok_, so later steps do
 * nothing and Finish returns empty. RsaVerifyKey::FromText reads the key text, packs it into the
 * system's public-key blob and imports it, and Verify checks a Base64 signature of a digest
 * against that key.
 */
#include "frame/rsa_signature.h"

#include <algorithm>
#include <climits>

#include "frame/base64.h"
#include "frame/rsa_public_key.h"

namespace {

bool Succeeded(NTSTATUS status) { return status >= 0; }

LPCWSTR AlgorithmName(DigestKind kind) {
    return kind == DigestKind::kSha1 ? BCRYPT_SHA1_ALGORITHM : BCRYPT_SHA256_ALGORITHM;
}

}  // namespace

bool ShaDigest::Start(DigestKind kind) {
    kind_ = kind;
    ULONG written = 0;
    // The hash length comes from the provider so that Finish can size its buffer, for example 32
    // bytes for SHA-256.
    ok_ = Succeeded(::BCryptOpenAlgorithmProvider(provider_.put(), AlgorithmName(kind), nullptr, 0)) &&
          Succeeded(::BCryptGetProperty(provider_.get(), BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length_),
                                        sizeof length_, &written, 0)) &&
          length_ > 0 && Succeeded(::BCryptCreateHash(provider_.get(), hash_.put(), nullptr, 0, nullptr, 0, 0));
    return ok_;
}

void ShaDigest::Add(const uint8_t* bytes, std::size_t count) {
    while (count > 0 && ok_) {
        // BCryptHashData takes a ULONG count, so larger input goes in pieces of at most ULONG_MAX
        // bytes, and a failed piece ends the loop.
        const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(count, ULONG_MAX));
        ok_ = Succeeded(::BCryptHashData(hash_.get(), const_cast<PUCHAR>(bytes), piece, 0));
        bytes += piece;
        count -= piece;
    }
}

std::vector<uint8_t> ShaDigest::Finish() {
    std::vector<uint8_t> digest(length_);
    // Clearing ok_ afterwards makes a later Add do nothing and a second Finish return empty.
    if (!ok_ || !Succeeded(::BCryptFinishHash(hash_.get(), digest.data(), length_, 0))) digest.clear();
    ok_ = false;
    return digest;
}

std::unique_ptr<RsaVerifyKey> RsaVerifyKey::FromText(const char* keyText) {
    RsaPublicKey key;
    if (ReadRsaPublicKeyText(keyText, key) != RsaKeyReadResult::kRead) return nullptr;
    // The system's form: a BCRYPT_RSAKEY_BLOB header, then the exponent and
    // the modulus, both big-endian.
    BCRYPT_RSAKEY_BLOB header{};
    header.Magic = BCRYPT_RSAPUBLIC_MAGIC;
    // The bit length counts from the top set bit: a 256-byte modulus starting with 0xC0 gives 255
    // * 8 + 8 = 2048.
    header.BitLength = static_cast<ULONG>(key.ModulusBits());
    header.cbPublicExp = static_cast<ULONG>(key.exponent.size());
    header.cbModulus = static_cast<ULONG>(key.modulus.size());
    std::vector<uint8_t> blob(reinterpret_cast<const uint8_t*>(&header),
                              reinterpret_cast<const uint8_t*>(&header) + sizeof header);
    blob.insert(blob.end(), key.exponent.begin(), key.exponent.end());
    blob.insert(blob.end(), key.modulus.begin(), key.modulus.end());

    std::unique_ptr<RsaVerifyKey> imported(new RsaVerifyKey());
    if (!Succeeded(::BCryptOpenAlgorithmProvider(imported->provider_.put(), BCRYPT_RSA_ALGORITHM, nullptr, 0)) ||
        !Succeeded(::BCryptImportKeyPair(imported->provider_.get(), nullptr, BCRYPT_RSAPUBLIC_BLOB,
                                         imported->key_.put(), blob.data(), static_cast<ULONG>(blob.size()), 0)))
        return nullptr;
    // The signature is as long as the modulus, for example 256 bytes for a 2048-bit key, so Verify
    // rejects any other length before calling the system.
    imported->signatureLength_ = key.modulus.size();
    return imported;
}

bool RsaVerifyKey::Verify(DigestKind kind, const std::vector<uint8_t>& digest,
                          const std::string& signatureText) const {
    std::vector<uint8_t> signature;
    if (digest.empty() || !Base64Decode(signatureText.data(), signatureText.size(), signature) ||
        signature.size() != signatureLength_)
        return false;
    // The padding info names the digest's hash, which the system uses to build the expected PKCS#1
    // padding.
    BCRYPT_PKCS1_PADDING_INFO padding{AlgorithmName(kind)};
    return ::BCryptVerifySignature(key_.get(), &padding, const_cast<PUCHAR>(digest.data()),
                                   static_cast<ULONG>(digest.size()), signature.data(),
                                   static_cast<ULONG>(signature.size()), BCRYPT_PAD_PKCS1) == 0;
}

std::vector<std::unique_ptr<RsaVerifyKey>> ImportKeys(const std::vector<std::string>& keyTexts) {
    std::vector<std::unique_ptr<RsaVerifyKey>> keys;
    for (const std::string& text : keyTexts)
        if (auto key = RsaVerifyKey::FromText(text.c_str())) keys.push_back(std::move(key));
    return keys;
}
