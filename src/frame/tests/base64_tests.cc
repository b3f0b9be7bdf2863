// Base64 of signatures and keys: no padding, and nothing rejected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/base64.h"

namespace {

std::vector<uint8_t> Decode(const std::string& text) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(Base64Decode(text.data(), text.size(), out));
    return out;
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(Base64Decode, DecodesUnpaddedText) {
    struct Case {
        std::string text;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"", {}},
        {"TWFu", Bytes("Man")},
        {"TWE", Bytes("Ma")},                        // trailing group of three: two bytes
        {"TQ", Bytes("M")},                          // trailing group of two: one byte
        {"T", {}},                                   // one character completes no byte
        {"+/+/", {0xFB, 0xFF, 0xBF}},
        {"AAECAwQFBgcICQ", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.text), c.bytes) << c.text;
}

TEST(Base64Decode, CharactersOutsideTheAlphabetAreReadAsBitsNotSkipped) {
    // "=" is an ordinary character: padding lengthens the result and changes
    // its last bytes instead of being dropped.
    struct Case {
        std::string text;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"TQ==", {0x4D, 0x20, 0x80}},   // "M" and two more bytes: 128 for each "="
        {"TWE=", {0x4D, 0x61, 0x80}},
        {"TW\nu", {0x4D, 0x60, 0x2E}},  // a line break takes a place as well
        {"====", {0x08, 0x20, 0x80}},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.text), c.bytes) << c.text;
}

TEST(Base64Decode, ReportedLengthIsSixEighthsOfTheText) {
    for (size_t n : {0u, 1u, 2u, 3u, 4u, 341u, 342u, 343u, 344u, 360u}) {
        const std::string text(n, 'Q');
        EXPECT_EQ(Decode(text).size(), 6 * n / 8) << n;
    }
}

TEST(Base64EncodeUnpadded, RoundTripsThroughTheDecoder) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 260; ++i) {
        const std::string text = Base64EncodeUnpadded(bytes.data(), bytes.size());
        EXPECT_EQ(text.find('='), std::string::npos);
        EXPECT_EQ(Decode(text), bytes) << i;
        bytes.push_back(static_cast<uint8_t>(i * 37 + 11));
    }
    EXPECT_EQ(Base64EncodeUnpadded(reinterpret_cast<const uint8_t*>("Ma"), 2), "TWE");
}

}  // namespace
