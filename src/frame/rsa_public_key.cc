#include "frame/rsa_public_key.h"

#include <cstring>
#include <utility>

#include "frame/base64.h"

namespace {

constexpr uint8_t kIntegerTag = 0x02;
constexpr uint8_t kSequenceTag = 0x30;
// Lengths of more than four length bytes are never needed by a key and
// would not fit the arithmetic below on every target.
constexpr std::size_t kMaxLengthBytes = 4;

}  // namespace

std::size_t RsaPublicKey::ModulusBits() const {
    if (modulus.empty()) return 0;
    std::size_t bits = (modulus.size() - 1) * 8;
    for (uint8_t top = modulus[0]; top != 0; top >>= 1) ++bits;
    return bits;
}

bool DerReader::Element(uint8_t tag, const uint8_t*& contents, std::size_t& length) {
    if (!ok_ || size_ - pos_ < 2 || data_[pos_] != tag) return Fail();
    std::size_t at = pos_ + 1;
    const uint8_t first = data_[at++];
    std::size_t n = first;
    if (first & 0x80) {
        const std::size_t count = first & 0x7F;
        // 0x80 is the indefinite form, which DER forbids.
        if (count == 0 || count > kMaxLengthBytes || size_ - at < count) return Fail();
        n = 0;
        for (std::size_t i = 0; i < count; ++i) n = n << 8 | data_[at++];
        // Shortest form: a long form only from 128 on, and no leading zero byte.
        if (n < 0x80 || data_[at - count] == 0) return Fail();
    }
    if (n > size_ - at) return Fail();
    contents = data_ + at;
    length = n;
    pos_ = at + n;
    return true;
}

bool DerReader::Sequence(DerReader& inner) {
    const uint8_t* contents;
    std::size_t length;
    if (!Element(kSequenceTag, contents, length)) return false;
    inner = DerReader(contents, length);
    return true;
}

bool DerReader::UnsignedInteger(std::vector<uint8_t>& magnitude, std::size_t maxBytes) {
    const uint8_t* contents;
    std::size_t length;
    if (!Element(kIntegerTag, contents, length)) return false;
    if (length == 0 || (contents[0] & 0x80)) return Fail();  // empty or negative
    if (length > 1 && contents[0] == 0) {
        // A leading zero byte only where the next byte would read as a sign.
        if (!(contents[1] & 0x80)) return Fail();
        ++contents;
        --length;
    }
    if (length > maxBytes) return Fail();
    magnitude.assign(contents, contents + length);
    return true;
}

RsaKeyReadResult ReadRsaPublicKey(const uint8_t* der, std::size_t length, RsaPublicKey& out) {
    out = RsaPublicKey();
    DerReader outer(der, length);
    DerReader fields(nullptr, 0);
    RsaPublicKey key;
    // The integers are read with one byte of room beyond the limits, so an
    // oversized number is told apart from a malformed one.
    if (!outer.Sequence(fields) || !fields.UnsignedInteger(key.modulus, kMaxRsaModulusBytes + 1) ||
        !fields.UnsignedInteger(key.exponent, kMaxRsaExponentBytes + 1))
        return RsaKeyReadResult::kMalformed;
    if (!fields.AtEnd() || !outer.AtEnd()) return RsaKeyReadResult::kTrailingBytes;
    const bool zero = (key.modulus.size() == 1 && key.modulus[0] == 0) ||
                      (key.exponent.size() == 1 && key.exponent[0] == 0);
    if (zero || key.modulus.size() > kMaxRsaModulusBytes || key.exponent.size() > kMaxRsaExponentBytes ||
        (key.modulus.back() & 1) == 0)
        return RsaKeyReadResult::kOutOfRange;
    out = std::move(key);
    return RsaKeyReadResult::kRead;
}

RsaKeyReadResult ReadRsaPublicKeyText(const char* text, RsaPublicKey& out) {
    out = RsaPublicKey();
    if (text == nullptr) return RsaKeyReadResult::kMalformed;
    std::vector<uint8_t> der;
    if (!Base64Decode(text, std::strlen(text), der)) return RsaKeyReadResult::kMalformed;
    return ReadRsaPublicKey(der.data(), der.size(), out);
}
