// The strict reader of the built-in key's DER form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/base64.h"
#include "frame/rsa_public_key.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A 2048-bit key with exponent 65537, in the library's text form.
const char kKeyText[] =
    "MIIBCgKCAQEAoxri2eLw8G5OU577+IAZLp0H90v7nl/1ia6HYUvXy+46L8gyYrjwBnAm74o+aTWaeXkyGpxvB4sPKoai96a1"
    "NXuBit2kSaXW/c54gHYr5EDUolU1E9c7JDeMmTykUlFxibhr+ryUyc26XCYqpV8/r0Xt9jYmoZJcsf2+gfePCQ3ltanQy9Nv"
    "Dn2MjPM0sXlQx6tGNXcFbyur8JXj+KLS21s1jdI7oChcRHbd2+jZocUK2rXqfNIrTZVJBWvnBxa+vtdwnEJQPcvV4PjUO7mG"
    "3MQ2d9KQ/fdMVquhk+p2fUvhFStNye0mzcFX/+/iKyctLIhcPMHQPAqXr+f+bFkK6QIDAQAB";

// SEQUENCE { INTEGER n, INTEGER e } around the given integer contents.
Bytes Key(const Bytes& n, const Bytes& e) {
    // Only one-byte short-form lengths are written, so this serves keys whose contents stay under
    // 128 bytes. The outer length 4 + n + e counts both INTEGER tag and length bytes.
    Bytes der = {0x30, static_cast<uint8_t>(4 + n.size() + e.size()), 0x02, static_cast<uint8_t>(n.size())};
    der.insert(der.end(), n.begin(), n.end());
    der.push_back(0x02);
    der.push_back(static_cast<uint8_t>(e.size()));
    der.insert(der.end(), e.begin(), e.end());
    return der;
}

// The DER modulus has 257 content bytes, a zero before a high bit. Dropping that zero leaves 256
// bytes, which is 2048 bits.
TEST(RsaPublicKey, ReadsTheKeyTextOfABuild) {
    RsaPublicKey key;
    ASSERT_EQ(ReadRsaPublicKeyText(kKeyText, key), RsaKeyReadResult::kRead);
    EXPECT_EQ(key.modulus.size(), 256u);  // the DER's leading zero byte is dropped
    EXPECT_EQ(key.ModulusBits(), 2048u);
    EXPECT_EQ(key.exponent, (Bytes{0x01, 0x00, 0x01}));
}

// The long form 0x82 0x08 0x01 gives 2049 content bytes, one over the limit only while
// kMaxRsaModulusBytes is 2048. The outer 0x0808 is 2056, which is 4 header bytes, plus 2049, plus
// the 3-byte exponent. Content 0x41 is positive and odd, so only the length trips the reader.
TEST(RsaPublicKey, VerdictsOnHandMadeDer) {
    Bytes longModulus(kMaxRsaModulusBytes + 1, 0x41);
    Bytes longModulusDer = {0x30, 0x82, 0x08, 0x08, 0x02, 0x82, 0x08, 0x01};
    longModulusDer.insert(longModulusDer.end(), longModulus.begin(), longModulus.end());
    longModulusDer.insert(longModulusDer.end(), {0x02, 0x01, 0x03});

    // The rules pinned here: DER with minimal definite lengths, and positive minimal INTEGERs
    // where a zero may lead only before a high bit. Bytes past the two INTEGERs give a result of
    // their own. The modulus must be odd and nonzero, and the exponent nonzero and at most 8
    // bytes.
    struct Case {
        const char* what;
        Bytes der;
        RsaKeyReadResult result;
    } cases[] = {
        {"smallest odd key", Key({0x03}, {0x03}), RsaKeyReadResult::kRead},
        {"leading zero before a high bit", Key({0x00, 0x81}, {0x03}), RsaKeyReadResult::kRead},
        {"empty", {}, RsaKeyReadResult::kMalformed},
        {"not a SEQUENCE", {0x31, 0x06, 0x02, 0x01, 0x03, 0x02, 0x01, 0x03}, RsaKeyReadResult::kMalformed},
        {"indefinite length", {0x30, 0x80, 0x02, 0x01, 0x03, 0x02, 0x01, 0x03, 0x00, 0x00},
         RsaKeyReadResult::kMalformed},
        {"long form for a short length", {0x30, 0x81, 0x06, 0x02, 0x01, 0x03, 0x02, 0x01, 0x03},
         RsaKeyReadResult::kMalformed},
        {"length past the end", {0x30, 0x07, 0x02, 0x01, 0x03, 0x02, 0x01, 0x03}, RsaKeyReadResult::kMalformed},
        {"inner length past the sequence", {0x30, 0x06, 0x02, 0x01, 0x03, 0x02, 0x02, 0x03},
         RsaKeyReadResult::kMalformed},
        {"only one INTEGER", {0x30, 0x03, 0x02, 0x01, 0x03}, RsaKeyReadResult::kMalformed},
        {"empty INTEGER", Key({}, {0x03}), RsaKeyReadResult::kMalformed},
        {"negative modulus", Key({0x81}, {0x03}), RsaKeyReadResult::kMalformed},
        {"superfluous leading zero", Key({0x00, 0x03}, {0x03}), RsaKeyReadResult::kMalformed},
        {"byte after the sequence", [] { Bytes b = Key({0x03}, {0x03}); b.push_back(0); return b; }(),
         RsaKeyReadResult::kTrailingBytes},
        {"third INTEGER inside",
         {0x30, 0x09, 0x02, 0x01, 0x03, 0x02, 0x01, 0x03, 0x02, 0x01, 0x05}, RsaKeyReadResult::kTrailingBytes},
        {"zero exponent", Key({0x03}, {0x00}), RsaKeyReadResult::kOutOfRange},
        {"zero modulus", Key({0x00}, {0x03}), RsaKeyReadResult::kOutOfRange},
        {"even modulus", Key({0x04}, {0x03}), RsaKeyReadResult::kOutOfRange},
        {"nine-byte exponent", Key({0x03}, Bytes(9, 0x01)), RsaKeyReadResult::kOutOfRange},
        {"modulus over the limit", longModulusDer, RsaKeyReadResult::kOutOfRange},
    };
    for (const Case& c : cases) {
        RsaPublicKey key;
        EXPECT_EQ(ReadRsaPublicKey(c.der.data(), c.der.size(), key), c.result) << c.what;
        // On any refusal the key's modulus is left empty.
        if (c.result != RsaKeyReadResult::kRead) EXPECT_TRUE(key.modulus.empty()) << c.what;
    }
}

// Every prefix, from no bytes up to one short of the whole, must be refused.
TEST(RsaPublicKey, EveryCutOfAGoodKeyIsRefused) {
    Bytes der;
    // Subtracting one keeps the terminating NUL out of the decoded text.
    ASSERT_TRUE(Base64Decode(kKeyText, sizeof kKeyText - 1, der));
    for (std::size_t length = 0; length < der.size(); ++length) {
        RsaPublicKey key;
        EXPECT_NE(ReadRsaPublicKey(der.data(), length, key), RsaKeyReadResult::kRead) << length;
    }
}

TEST(RsaPublicKey, KeyTextThatIsNoKey) {
    const std::string text = kKeyText;
    // Covered are empty text, a short text that is no key, a text cut by four characters, a
    // changed first character, extra padding and an embedded newline.
    const std::string bad[] = {
        "",
        "TWFu",
        text.substr(0, text.size() - 4),
        "A" + text.substr(1),
        text + "==",
        text.substr(0, 100) + "\n" + text.substr(100),
    };
    RsaPublicKey key;
    for (const std::string& t : bad) EXPECT_NE(ReadRsaPublicKeyText(t.c_str(), key), RsaKeyReadResult::kRead) << t;
    // A null text pointer is refused as well.
    EXPECT_NE(ReadRsaPublicKeyText(nullptr, key), RsaKeyReadResult::kRead);
}

}  // namespace
