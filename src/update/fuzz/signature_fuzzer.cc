// Fuzz target: Base64 reading and the signature check with arbitrary key
// and signature texts. The input is split at its first NUL: key text before,
// signature text after; the signature is also checked against a fixed key.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "update/base64.h"
#include "update/signature_verifier.h"

namespace {

// A 2048-bit public key with exponent 65537, in the library's form.
const char kFixedKey[] =
    "MIIBCgKCAQEAoxri2eLw8G5OU577+IAZLp0H90v7nl/1ia6HYUvXy+46L8gyYrjwBnAm74o+aTWaeXkyGpxvB4sPKoai96a1"
    "NXuBit2kSaXW/c54gHYr5EDUolU1E9c7JDeMmTykUlFxibhr+ryUyc26XCYqpV8/r0Xt9jYmoZJcsf2+gfePCQ3ltanQy9Nv"
    "Dn2MjPM0sXlQx6tGNXcFbyur8JXj+KLS21s1jdI7oChcRHbd2+jZocUK2rXqfNIrTZVJBWvnBxa+vtdwnEJQPcvV4PjUO7mG"
    "3MQ2d9KQ/fdMVquhk+p2fUvhFStNye0mzcFX/+/iKyctLIhcPMHQPAqXr+f+bFkK6QIDAQAB";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    const char* text = reinterpret_cast<const char*>(data);

    std::vector<uint8_t> decoded;
    if (!Base64Decode(text, size, decoded) || decoded.size() != size * 6 / 8) __builtin_trap();
    const std::string encoded = Base64EncodeUnpadded(data, size);
    if (!Base64Decode(encoded.data(), encoded.size(), decoded) || decoded.size() != size ||
        (size != 0 && std::memcmp(decoded.data(), data, size) != 0))
        __builtin_trap();

    const void* nul = std::memchr(data, 0, size);
    const size_t keyLength = nul ? static_cast<const uint8_t*>(nul) - data : size;
    const std::string keyText(text, keyLength);
    const std::string signature = keyLength < size ? std::string(text + keyLength + 1, size - keyLength - 1) : "";

    if (SignatureVerifier* verifier = CreateSignatureVerifier(keyText.c_str())) {
        UpdateSignatureVerifier(verifier, data, size);
        FinishSignatureVerifier(verifier, signature.c_str());
    }
    SignatureVerifier* fixed = CreateSignatureVerifier(kFixedKey, SignatureDigests::kSha1AndSha256);
    if (fixed == nullptr) __builtin_trap();
    UpdateSignatureVerifier(fixed, data, size);
    // Random bytes are never a valid signature of themselves.
    if (FinishSignatureVerifier(fixed, InstallerSignatures{signature, true, signature}, size % 2 == 0))
        __builtin_trap();
    return 0;
}
