/*
 * Decodes and encodes unpadded standard Base64 with one table built at compile time. Base64Decode
 * turns each whole group of four characters into three bytes through the table, then folds a
 * trailing group of one to three characters into the bytes after them, using one spare byte beyond
 * the reported length that the final resize drops. Base64EncodeUnpadded writes four characters per
 * three bytes and two or three for a remainder of one or two.
 */
#include "frame/base64.h"

#include <new>

namespace {

// Fits no 6-bit value; the masks below keep such a character's shifted bits inside one byte, so it
// yields other bytes rather than an error.
constexpr uint8_t kNotInAlphabet = 128;

struct DecodeTable {
    uint8_t value[256];
    constexpr DecodeTable() : value() {
        for (int i = 0; i < 256; ++i) value[i] = kNotInAlphabet;
        for (int i = 0; i < 26; ++i) {
            value['A' + i] = static_cast<uint8_t>(i);
            value['a' + i] = static_cast<uint8_t>(26 + i);
        }
        for (int i = 0; i < 10; ++i) value['0' + i] = static_cast<uint8_t>(52 + i);
        value[static_cast<unsigned char>('+')] = 62;
        value[static_cast<unsigned char>('/')] = 63;
    }
};

constexpr DecodeTable kTable;

}  // namespace

bool Base64Decode(const char* text, std::size_t length, std::vector<uint8_t>& out) {
    // Example: 6 characters give one group and a rest of 2, so reported is 3 + 6 / 4 = 4 bytes,
    // the same as floor(36 / 8).
    const std::size_t groups = length / 4;
    const std::size_t rest = length % 4;
    // floor(6 * length / 8), written so that it cannot overflow.
    const std::size_t reported = groups * 3 + (rest * 3) / 4;
    try {
        // One spare byte: a trailing group writes one byte beyond the
        // reported length.
        out.assign(reported + 1, 0);
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
    auto at = [text](std::size_t i) { return static_cast<unsigned>(kTable.value[static_cast<unsigned char>(text[i])]); };

    std::size_t o = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        const unsigned a = at(4 * g), b = at(4 * g + 1), c = at(4 * g + 2), d = at(4 * g + 3);
        out[o++] = static_cast<uint8_t>(((a * 4) & 0xFF) | (b / 16));
        out[o++] = static_cast<uint8_t>(((b * 16) | (c / 4)) & 0xFF);
        out[o++] = static_cast<uint8_t>(((c * 64) | d) & 0xFF);
    }
    const std::size_t base = 4 * groups;
    // For length 7 (o = 3, reported 5) a rest of 3 writes out[3], out[4] and out[5], the last
    // being the spare byte that the resize removes.
    if (rest >= 1) out[o] = static_cast<uint8_t>((at(base) * 4) & 0xFF);
    if (rest >= 2) {
        out[o] = static_cast<uint8_t>(out[o] + at(base + 1) / 16);
        out[o + 1] = static_cast<uint8_t>((at(base + 1) * 16) & 0xFF);
    }
    if (rest == 3) {
        out[o + 1] = static_cast<uint8_t>(out[o + 1] + at(base + 2) / 4);
        out[o + 2] = static_cast<uint8_t>((at(base + 2) * 64) & 0xFF);
    }
    out.resize(reported);
    return true;
}

std::string Base64EncodeUnpadded(const uint8_t* bytes, std::size_t length) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(length / 3 * 4 + 4);
    std::size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = length - i;
    if (rest > 0) {
        // A lone last byte gives two characters and a last pair three, with no padding after them,
        // the form Base64Decode reads back.
        const uint32_t v = (uint32_t{bytes[i]} << 16) | (rest == 2 ? uint32_t{bytes[i + 1]} << 8 : 0);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        if (rest == 2) out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}
