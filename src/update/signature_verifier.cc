// The low-level digest and RSA calls are used on purpose: they work without
// libcrypto's provider machinery, which would otherwise be linked into the
// library whole.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "update/signature_verifier.h"

#include <cstdint>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include "update/base64.h"

struct SignatureVerifier {
    RSA* key;
    SHA_CTX sha1;
    bool withSha256;
    SHA256_CTX sha256;
};

namespace {

void Release(SignatureVerifier* verifier) {
    RSA_free(verifier->key);
    OPENSSL_cleanse(verifier, sizeof *verifier);
    OPENSSL_free(verifier);
}

// Checks one signature text against a finished digest. A text that decodes
// to anything but the key's signature length fails inside RSA_verify.
bool VerifyDigest(int digestNid, const unsigned char* digest, unsigned digestLength,
                  const std::string& signatureText, RSA* key) {
    std::vector<uint8_t> signature;
    if (!Base64Decode(signatureText.data(), signatureText.size(), signature)) return false;
    const bool valid = RSA_verify(digestNid, digest, digestLength, signature.data(),
                                  static_cast<unsigned>(signature.size()), key) == 1;
    // Failures leave entries on the thread's error queue; nothing reads them.
    ERR_clear_error();
    return valid;
}

// The first libcrypto call of the process: anything earlier would start it
// with its exit handler.
bool StartCrypto() {
    static const bool started = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    return started;
}

}  // namespace

void ReleaseCryptoForThread() { OPENSSL_thread_stop(); }

void ReleaseCryptoLibrary() { OPENSSL_cleanup(); }

SignatureVerifier* CreateSignatureVerifier(const char* publicKeyText, SignatureDigests digests) {
    if (publicKeyText == nullptr || !StartCrypto()) return nullptr;
    std::vector<uint8_t> der;
    if (!Base64Decode(publicKeyText, std::char_traits<char>::length(publicKeyText), der)) return nullptr;
    if (der.size() > static_cast<std::size_t>(INT32_MAX)) return nullptr;

    auto* verifier = static_cast<SignatureVerifier*>(OPENSSL_malloc(sizeof(SignatureVerifier)));
    if (verifier == nullptr) return nullptr;
    const unsigned char* p = der.data();
    verifier->key = d2i_RSAPublicKey(nullptr, &p, static_cast<long>(der.size()));
    if (verifier->key == nullptr) {
        ERR_clear_error();
        OPENSSL_free(verifier);
        return nullptr;
    }
    SHA1_Init(&verifier->sha1);
    verifier->withSha256 = digests == SignatureDigests::kSha1AndSha256;
    if (verifier->withSha256) SHA256_Init(&verifier->sha256);
    return verifier;
}

void UpdateSignatureVerifier(SignatureVerifier* verifier, const void* bytes, std::size_t count) {
    if (verifier == nullptr || count == 0) return;
    SHA1_Update(&verifier->sha1, bytes, count);
    if (verifier->withSha256) SHA256_Update(&verifier->sha256, bytes, count);
}

bool FinishSignatureVerifier(SignatureVerifier* verifier, const char* signatureText) {
    InstallerSignatures signatures;
    if (signatureText != nullptr) signatures.sha1 = signatureText;
    return FinishSignatureVerifier(verifier, signatures, false);
}

bool FinishSignatureVerifier(SignatureVerifier* verifier, const InstallerSignatures& signatures,
                             bool requireSha256) {
    if (verifier == nullptr) return false;

    unsigned char sha1[SHA_DIGEST_LENGTH];
    SHA1_Final(sha1, &verifier->sha1);
    bool valid = VerifyDigest(NID_sha1, sha1, sizeof sha1, signatures.sha1, verifier->key);

    if (signatures.hasSha256) {
        if (verifier->withSha256) {
            unsigned char sha256[SHA256_DIGEST_LENGTH];
            SHA256_Final(sha256, &verifier->sha256);
            valid = VerifyDigest(NID_sha256, sha256, sizeof sha256, signatures.sha256, verifier->key) && valid;
        } else {
            valid = false;
        }
    } else if (requireSha256) {
        valid = false;
    }
    Release(verifier);
    return valid;
}

void ReleaseSignatureVerifier(SignatureVerifier* verifier) {
    if (verifier != nullptr) Release(verifier);
}
