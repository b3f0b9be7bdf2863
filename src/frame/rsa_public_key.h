// Reading of the built-in RSA public key: the DER form of a PKCS#1
// RSAPublicKey, a SEQUENCE of two INTEGERs (modulus, public exponent).
//
// The reader is strict: definite lengths in their shortest form, positive
// integers without superfluous leading zero bytes, nothing after the
// sequence and nothing inside it after the exponent. It hands the platform's
// key import the two numbers as unsigned big-endian bytes.
// Platform-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Bounds of what is read: up to a 16384-bit modulus, an exponent of up to
// 64 bits (65537 in every key a publisher makes).
constexpr std::size_t kMaxRsaModulusBytes = 2048;
constexpr std::size_t kMaxRsaExponentBytes = 8;

struct RsaPublicKey {
    std::vector<uint8_t> modulus;   // big-endian, no leading zero byte
    std::vector<uint8_t> exponent;  // big-endian, no leading zero byte
    std::size_t ModulusBits() const;
};

// Reads DER elements one after another from a byte range. Every length is
// checked against what remains; once a read fails, the reader stays failed.
class DerReader {
public:
    DerReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // The contents of the next element, which must carry `tag`.
    bool Element(uint8_t tag, const uint8_t*& contents, std::size_t& length);
    // A nested reader over the contents of the next SEQUENCE.
    bool Sequence(DerReader& inner);
    // The next INTEGER as an unsigned big-endian number of at most
    // `maxBytes` bytes: a negative or non-minimal encoding fails.
    bool UnsignedInteger(std::vector<uint8_t>& magnitude, std::size_t maxBytes);

    bool AtEnd() const { return ok_ && pos_ == size_; }
    bool Ok() const { return ok_; }

private:
    bool Fail() { return ok_ = false; }

    const uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

enum class RsaKeyReadResult {
    kRead,
    kMalformed,      // not a SEQUENCE of two well-formed positive INTEGERs
    kTrailingBytes,  // something after the exponent or after the sequence
    kOutOfRange,     // a zero or oversized modulus or exponent, or an even modulus
};

RsaKeyReadResult ReadRsaPublicKey(const uint8_t* der, std::size_t length, RsaPublicKey& out);

// The library's key text: unpadded Base64 of the DER. Null reads as nothing.
RsaKeyReadResult ReadRsaPublicKeyText(const char* text, RsaPublicKey& out);
