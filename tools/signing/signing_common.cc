/*
 * Holds the OpenSSL work shared by the key tool and the signer: loading an RSA private key from
 * PEM, rendering a public key as unpadded Base64 DER, and signing a file's bytes. LoadPrivateKey
 * supplies the EVP_PKEY that the other two take. The caller keeps ownership and frees it. Failures
 * return null or an empty string after a message on stderr, and callers turn that into exit code
 * 1.
 */
#include "signing/signing_common.h"

#include <cstdio>
#include <vector>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "frame/base64.h"

EVP_PKEY* LoadPrivateKey(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return nullptr;
    }
    EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    // A readable PEM key of another type is rejected as well; EVP_PKEY_free accepts NULL, so one
    // branch covers both cases.
    if (key == nullptr || !EVP_PKEY_is_a(key, "RSA")) {
        std::fprintf(stderr, "%s holds no RSA private key in PEM form\n", path.c_str());
        EVP_PKEY_free(key);
        return nullptr;
    }
    return key;
}

std::string PublicKeyText(EVP_PKEY* key) {
    // For an RSA key this is the PKCS#1 RSAPublicKey structure.
    unsigned char* der = nullptr;
    // With der set to null, i2d_PublicKey allocates the buffer itself, which is then released with
    // OPENSSL_free.
    const int length = i2d_PublicKey(key, &der);
    // An empty string is the failure value that callers test for.
    if (length <= 0) return std::string();
    std::string text = Base64EncodeUnpadded(der, static_cast<size_t>(length));
    OPENSSL_free(der);
    return text;
}

std::string SignFile(EVP_PKEY* key, const std::string& path, SignatureDigest digest) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return std::string();
    }
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // The digest is the only difference between the two signatures; the key and the padding mode
    // are the same for both.
    bool ok = ctx != nullptr &&
              EVP_DigestSignInit(ctx, nullptr, digest == SignatureDigest::kSha1 ? EVP_sha1() : EVP_sha256(), nullptr,
                                 key) == 1;
    // The file is read in 64 KiB pieces, so an installer of any size is signed without being held
    // in memory.
    std::vector<unsigned char> buffer(64 * 1024);
    while (ok) {
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
        if (n > 0) ok = EVP_DigestSignUpdate(ctx, buffer.data(), n) == 1;
        // A short read means end of file or an error, and ferror tells the two apart; an empty
        // file reads 0 bytes at once and is signed as zero bytes.
        if (n < buffer.size()) {
            if (std::ferror(f)) {
                std::fprintf(stderr, "cannot read %s\n", path.c_str());
                ok = false;
            }
            break;
        }
    }
    std::fclose(f);
    size_t length = 0;
    std::vector<unsigned char> signature;
    // The first call with a null buffer only reports the largest size a signature can have.
    ok = ok && EVP_DigestSignFinal(ctx, nullptr, &length) == 1;
    if (ok) {
        signature.resize(length);
        ok = EVP_DigestSignFinal(ctx, signature.data(), &length) == 1;
        // The second call may report a smaller length than the first, so the vector is trimmed to
        // the bytes actually written.
        signature.resize(length);
    }
    // EVP_MD_CTX_free also accepts NULL, so the context is released on every path.
    EVP_MD_CTX_free(ctx);
    if (!ok) {
        std::fprintf(stderr, "signing %s failed\n", path.c_str());
        return std::string();
    }
    return Base64EncodeUnpadded(signature.data(), signature.size());
}
