/*
 * Hashes an installer's bytes as they are added and checks RSA signatures over the digests once
 * they end. A SignatureVerifier keeps the imported keys and a SHA-1 digest, plus a SHA-256 digest
 * when asked for. A SideHasher thread computes the SHA-256 of large chunks while the caller adds
 * the same chunk to the SHA-1. Calls go Create, then Update any number of times, then Finish once,
 * which releases the verifier; Release frees one that will not be finished.
 */
#include "update/signature_verifier.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "frame/rsa_signature.h"

namespace {

// Chunks below this size are hashed on the calling thread: handing them
// over would cost more than the hashing.
constexpr std::size_t kSideHashMinimum = 64 * 1024;

// Runs one digest on a thread of its own, one chunk at a time: Begin hands
// a chunk over, Wait returns once it is hashed. The chunk stays the
// caller's and must not change until Wait returns.
class SideHasher {
public:
    explicit SideHasher(ShaDigest& digest) : digest_(digest), thread_([this] { Run(); }) {}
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
            // The lock is dropped only around the hash itself, and the next Begin comes only after
            // Wait has seen busy_ cleared.
            changed_.wait(hold, [this] { return busy_ || stopping_; });
            // When stopping_ is set with a chunk pending, the loop hashes that chunk first, so the
            // destructor's join returns only after it is added.
            if (!busy_) return;
            const uint8_t* bytes = bytes_;
            const std::size_t count = count_;
            hold.unlock();
            digest_.Add(bytes, count);
            hold.lock();
            busy_ = false;
            changed_.notify_all();
        }
    }

    ShaDigest& digest_;
    std::mutex lock_;
    std::condition_variable changed_;
    const uint8_t* bytes_ = nullptr;
    std::size_t count_ = 0;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        // The high nibble comes first, in lowercase, to match the form of sha256Hex.
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

}  // namespace

struct SignatureVerifier {
    std::vector<std::unique_ptr<RsaVerifyKey>> keys;
    ShaDigest sha1;
    bool withSha256 = false;
    ShaDigest sha256;
    std::unique_ptr<SideHasher> side;  // made for the first large chunk
};

SignatureVerifier* CreateSignatureVerifier(const std::vector<std::string>& publicKeyTexts,
                                           SignatureDigests digests) {
    auto verifier = std::make_unique<SignatureVerifier>();
    // Every trusted key must be a key: a build with a broken one checks
    // nothing rather than fewer keys than it names.
    verifier->keys = ImportKeys(publicKeyTexts);
    // An empty key list also fails, as does a digest that cannot be started.
    if (verifier->keys.empty() || verifier->keys.size() != publicKeyTexts.size()) return nullptr;
    verifier->withSha256 = digests == SignatureDigests::kSha1AndSha256;
    if (!verifier->sha1.Start(DigestKind::kSha1) ||
        (verifier->withSha256 && !verifier->sha256.Start(DigestKind::kSha256)))
        return nullptr;
    return verifier.release();
}

SignatureVerifier* CreateSignatureVerifier(const char* publicKeyText, SignatureDigests digests) {
    if (publicKeyText == nullptr) return nullptr;
    return CreateSignatureVerifier(std::vector<std::string>{publicKeyText}, digests);
}

void UpdateSignatureVerifier(SignatureVerifier* verifier, const void* bytes, std::size_t count) {
    if (verifier == nullptr || count == 0) return;
    const auto* data = static_cast<const uint8_t*>(bytes);
    if (!verifier->withSha256) {
        verifier->sha1.Add(data, count);
        return;
    }
    // Example: a 16 KiB chunk is hashed twice on this thread. A 1 MiB chunk has its SHA-256
    // computed on the side thread while the SHA-1 runs here, and Wait keeps the caller from
    // reusing the buffer before both are done.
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
    // Owning the verifier here releases it on every return below.
    SignatureVerifierPtr owned(verifier);
    // Destroying the side hasher joins its thread before sha256 is finished, so no chunk is still
    // being added to it.
    owned->side.reset();
    const std::vector<uint8_t> sha1 = owned->sha1.Finish();
    const std::vector<uint8_t> sha256 = owned->withSha256 ? owned->sha256.Finish() : std::vector<uint8_t>();
    // A SHA-256 signature or a named digest cannot be checked without a SHA-256 digest, so a
    // verifier that keeps only SHA-1 fails them.
    if ((signatures.hasSha256 || !signatures.sha256Hex.empty()) && sha256.empty()) return false;
    if (!signatures.hasSha256 && requireSha256) return false;
    // With hasSha256 but no sha256Hex, this comparison is skipped and only the signature check
    // below covers the SHA-256 digest.
    if (!signatures.sha256Hex.empty() && Hex(sha256) != signatures.sha256Hex) return false;
    // One trusted key must have made every signature the entry carries.
    for (const auto& key : owned->keys) {
        if (key->Verify(DigestKind::kSha1, sha1, signatures.sha1) &&
            (!signatures.hasSha256 || key->Verify(DigestKind::kSha256, sha256, signatures.sha256)))
            return true;
    }
    return false;
}

void ReleaseSignatureVerifier(SignatureVerifier* verifier) { delete verifier; }
