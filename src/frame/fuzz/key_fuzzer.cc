// Fuzz target: Base64 reading and the strict reader of the built-in public
// key, over the raw bytes (as DER) and over the bytes read as key text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/base64.h"
#include "frame/rsa_public_key.h"

namespace {

void CheckKey(RsaKeyReadResult result, const RsaPublicKey& key) {
    if (result != RsaKeyReadResult::kRead) {
        if (!key.modulus.empty() || !key.exponent.empty()) __builtin_trap();
        return;
    }
    // What the platform's key import is handed: minimal, in range, odd.
    if (key.modulus.empty() || key.modulus.size() > kMaxRsaModulusBytes || key.modulus[0] == 0 ||
        (key.modulus.back() & 1) == 0 || key.exponent.empty() || key.exponent.size() > kMaxRsaExponentBytes ||
        key.exponent[0] == 0 || key.ModulusBits() <= (key.modulus.size() - 1) * 8)
        __builtin_trap();
}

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

    RsaPublicKey key;
    CheckKey(ReadRsaPublicKey(data, size, key), key);
    // The same bytes as key text, up to the first NUL.
    const std::string keyText(text, strnlen(text, size));
    CheckKey(ReadRsaPublicKeyText(keyText.c_str(), key), key);
    return 0;
}
