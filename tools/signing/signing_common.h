// What the publishers' tools share: reading a private key and writing keys
// and signatures in the form the library reads (unpadded Base64).
#pragma once

#include <string>

#include <openssl/evp.h>

// Reads an RSA private key from a PEM file; null (and a message on stderr)
// when the file cannot be read or holds no RSA key.
EVP_PKEY* LoadPrivateKey(const std::string& path);

// Unpadded Base64 of the DER RSAPublicKey of the key: the text that the
// library is built with.
std::string PublicKeyText(EVP_PKEY* key);

enum class SignatureDigest { kSha1, kSha256 };

// Unpadded Base64 of the PKCS#1 v1.5 signature of the file's bytes; empty
// (and a message on stderr) on failure.
std::string SignFile(EVP_PKEY* key, const std::string& path, SignatureDigest digest);
