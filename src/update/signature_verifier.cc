#include "update/signature_verifier.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "frame/win_handle.h"
#include "update/base64.h"
#include "update/rsa_public_key.h"

namespace {

bool Succeeded(NTSTATUS status) { return status >= 0; }

// A running SHA digest of the system's.
class Digest {
public:
    bool Start(LPCWSTR algorithm) {
        algorithmName_ = algorithm;
        ULONG length = 0, written = 0;
        return Succeeded(::BCryptOpenAlgorithmProvider(provider_.put(), algorithm, nullptr, 0)) &&
               Succeeded(::BCryptGetProperty(provider_.get(), BCRYPT_HASH_LENGTH,
                                             reinterpret_cast<PUCHAR>(&length), sizeof length, &written, 0)) &&
               (length_ = length) > 0 &&
               Succeeded(::BCryptCreateHash(provider_.get(), hash_.put(), nullptr, 0, nullptr, 0, 0));
    }

    void Add(const uint8_t* bytes, std::size_t count) {
        while (count > 0 && ok_) {
            const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(count, ULONG_MAX));
            ok_ = Succeeded(::BCryptHashData(hash_.get(), const_cast<PUCHAR>(bytes), piece, 0));
            bytes += piece;
            count -= piece;
        }
    }

    // The digest of everything added; empty when the system failed a step.
    std::vector<uint8_t> Finish() {
        std::vector<uint8_t> digest(length_);
        if (!ok_ || !Succeeded(::BCryptFinishHash(hash_.get(), digest.data(), length_, 0))) digest.clear();
        ok_ = false;
        return digest;
    }

    LPCWSTR AlgorithmName() const { return algorithmName_; }

private:
    unique_bcrypt_algorithm provider_;
    unique_bcrypt_hash hash_;
    LPCWSTR algorithmName_ = nullptr;
    ULONG length_ = 0;
    bool ok_ = true;
};

// Chunks below this size are hashed on the calling thread: handing them
// over would cost more than the hashing.
constexpr std::size_t kSideHashMinimum = 64 * 1024;

// Runs one digest on a thread of its own, one chunk at a time: Begin hands
// a chunk over, Wait returns once it is hashed. The chunk stays the
// caller's and must not change until Wait returns.
class SideHasher {
public:
    explicit SideHasher(Digest& digest) : digest_(digest), thread_([this] { Run(); }) {}
    ~SideHasher() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    SideHasher(const SideHasher&) = delete;
    SideHasher& operator=(const SideHasher&) = delete;

    void Begin(const uint8_t* bytes, std::size_t count) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            bytes_ = bytes;
            count_ = count;
            busy_ = true;
        }
        changed_.notify_all();
    }

    void Wait() {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [this] { return !busy_; });
    }

private:
    void Run() {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            changed_.wait(hold, [this] { return busy_ || stopping_; });
            if (busy_) {
                const uint8_t* bytes = bytes_;
                const std::size_t count = count_;
                hold.unlock();
                digest_.Add(bytes, count);
                hold.lock();
                busy_ = false;
                changed_.notify_all();
            } else {
                return;
            }
        }
    }

    Digest& digest_;
    std::mutex lock_;
    std::condition_variable changed_;
    const uint8_t* bytes_ = nullptr;
    std::size_t count_ = 0;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

struct SignatureVerifier {
    unique_bcrypt_algorithm rsa;
    unique_bcrypt_key key;
    std::size_t signatureLength = 0;  // the modulus's length in bytes
    Digest sha1;
    bool withSha256 = false;
    Digest sha256;
    std::unique_ptr<SideHasher> side;  // made for the first large chunk
};

namespace {

// The key as the system imports it: a BCRYPT_RSAKEY_BLOB header followed
// by the exponent and the modulus, both big-endian.
bool ImportKey(const RsaPublicKey& key, SignatureVerifier& verifier) {
    std::vector<uint8_t> blob(sizeof(BCRYPT_RSAKEY_BLOB));
    BCRYPT_RSAKEY_BLOB header{};
    header.Magic = BCRYPT_RSAPUBLIC_MAGIC;
    header.BitLength = static_cast<ULONG>(key.ModulusBits());
    header.cbPublicExp = static_cast<ULONG>(key.exponent.size());
    header.cbModulus = static_cast<ULONG>(key.modulus.size());
    std::copy_n(reinterpret_cast<const uint8_t*>(&header), sizeof header, blob.begin());
    blob.insert(blob.end(), key.exponent.begin(), key.exponent.end());
    blob.insert(blob.end(), key.modulus.begin(), key.modulus.end());
    if (!Succeeded(::BCryptOpenAlgorithmProvider(verifier.rsa.put(), BCRYPT_RSA_ALGORITHM, nullptr, 0)) ||
        !Succeeded(::BCryptImportKeyPair(verifier.rsa.get(), nullptr, BCRYPT_RSAPUBLIC_BLOB, verifier.key.put(),
                                         blob.data(), static_cast<ULONG>(blob.size()), 0)))
        return false;
    verifier.signatureLength = key.modulus.size();
    return true;
}

// Checks one signature text against a finished digest. Only a text that
// decodes to exactly the key's signature length reaches the system.
bool VerifyDigest(const SignatureVerifier& verifier, Digest& digest, const std::string& signatureText) {
    const std::vector<uint8_t> hash = digest.Finish();
    std::vector<uint8_t> signature;
    if (hash.empty() || !Base64Decode(signatureText.data(), signatureText.size(), signature) ||
        signature.size() != verifier.signatureLength)
        return false;
    BCRYPT_PKCS1_PADDING_INFO padding{digest.AlgorithmName()};
    return ::BCryptVerifySignature(verifier.key.get(), &padding, const_cast<PUCHAR>(hash.data()),
                                   static_cast<ULONG>(hash.size()), signature.data(),
                                   static_cast<ULONG>(signature.size()), BCRYPT_PAD_PKCS1) == 0;
}

}  // namespace

SignatureVerifier* CreateSignatureVerifier(const char* publicKeyText, SignatureDigests digests) {
    RsaPublicKey key;
    if (ReadRsaPublicKeyText(publicKeyText, key) != RsaKeyReadResult::kRead) return nullptr;
    auto verifier = std::make_unique<SignatureVerifier>();
    verifier->withSha256 = digests == SignatureDigests::kSha1AndSha256;
    if (!ImportKey(key, *verifier) || !verifier->sha1.Start(BCRYPT_SHA1_ALGORITHM) ||
        (verifier->withSha256 && !verifier->sha256.Start(BCRYPT_SHA256_ALGORITHM)))
        return nullptr;
    return verifier.release();
}

void UpdateSignatureVerifier(SignatureVerifier* verifier, const void* bytes, std::size_t count) {
    if (verifier == nullptr || count == 0) return;
    const auto* data = static_cast<const uint8_t*>(bytes);
    if (!verifier->withSha256) {
        verifier->sha1.Add(data, count);
        return;
    }
    if (count < kSideHashMinimum) {
        verifier->sha1.Add(data, count);
        verifier->sha256.Add(data, count);
        return;
    }
    if (!verifier->side) verifier->side = std::make_unique<SideHasher>(verifier->sha256);
    verifier->side->Begin(data, count);
    verifier->sha1.Add(data, count);
    verifier->side->Wait();
}

bool FinishSignatureVerifier(SignatureVerifier* verifier, const char* signatureText) {
    InstallerSignatures signatures;
    if (signatureText != nullptr) signatures.sha1 = signatureText;
    return FinishSignatureVerifier(verifier, signatures, false);
}

bool FinishSignatureVerifier(SignatureVerifier* verifier, const InstallerSignatures& signatures,
                             bool requireSha256) {
    if (verifier == nullptr) return false;
    SignatureVerifierPtr owned(verifier);
    owned->side.reset();
    bool valid = VerifyDigest(*owned, owned->sha1, signatures.sha1);
    if (signatures.hasSha256) {
        valid = owned->withSha256 && VerifyDigest(*owned, owned->sha256, signatures.sha256) && valid;
    } else if (requireSha256) {
        valid = false;
    }
    return valid;
}

void ReleaseSignatureVerifier(SignatureVerifier* verifier) { delete verifier; }
