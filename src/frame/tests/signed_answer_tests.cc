// The envelope of a signed answer and the freshness of its "expires".
#include <gtest/gtest.h>

#include <string>

#include "frame/signed_answer.h"

namespace {

// An unsigned body that each case below extends with a trailing comment. Its length is the
// signedLength expected when a signature follows it directly.
const std::string kXml = "<?xml version=\"1.0\"?>\n<messagelist expires=\"100\"></messagelist>\n";

// Each case gives a body together with the envelope SplitSignedAnswer should report, the count of
// bytes that come before the signature comment, and the signature text. Unsigned and malformed
// bodies expect a length of 0 and an empty signature. In "the last opening counts", the first
// comment "<!--signature:x-->" is 4 + 10 + 1 + 3 = 18 bytes. That comment counts as signed data,
// so the expected length is 18 + kXml.size().
TEST(SignedAnswer, SplitsTheSignatureCommentFromWhatWasSigned) {
    struct Case {
        const char* what;
        std::string body;
        AnswerEnvelope envelope;
        std::size_t signedLength;
        const char* signature;
    } cases[] = {
        {"signed, line feed after", kXml + "<!--signature:AbC+/9-->\n", AnswerEnvelope::kSigned, kXml.size(),
         "AbC+/9"},
        {"signed, nothing after", kXml + "<!--signature:QQ-->", AnswerEnvelope::kSigned, kXml.size(), "QQ"},
        {"the last opening counts", "<!--signature:x-->" + kXml + "<!--signature:QQ-->", AnswerEnvelope::kSigned,
         18 + kXml.size(), "QQ"},
        {"unsigned", kXml, AnswerEnvelope::kUnsigned, 0, ""},
        {"another comment at the end", kXml + "<!-- made by hand -->\n", AnswerEnvelope::kUnsigned, 0, ""},
        {"empty body", "", AnswerEnvelope::kUnsigned, 0, ""},
        {"empty signature", kXml + "<!--signature:-->", AnswerEnvelope::kMalformed, 0, ""},
        {"padding", kXml + "<!--signature:QQ==-->", AnswerEnvelope::kMalformed, 0, ""},
        {"blank inside", kXml + "<!--signature:QQ QQ-->", AnswerEnvelope::kMalformed, 0, ""},
        {"two line feeds after", kXml + "<!--signature:QQ-->\n\n", AnswerEnvelope::kMalformed, 0, ""},
        {"text after the comment", kXml + "<!--signature:QQ--><x/>", AnswerEnvelope::kMalformed, 0, ""},
        {"comment not closed", kXml + "<!--signature:QQ", AnswerEnvelope::kMalformed, 0, ""},
        {"carriage return after", kXml + "<!--signature:QQ-->\r\n", AnswerEnvelope::kMalformed, 0, ""},
        {"signature too long", kXml + "<!--signature:" + std::string(2801, 'A') + "-->",
         AnswerEnvelope::kMalformed, 0, ""},
    };
    // A fresh parts object is built for each case. A value left over from an earlier case
    // therefore cannot make a later expectation pass.
    for (const Case& c : cases) {
        SignedAnswerParts parts;
        EXPECT_EQ(SplitSignedAnswer(c.body.data(), c.body.size(), parts), c.envelope) << c.what;
        EXPECT_EQ(parts.signedLength, c.signedLength) << c.what;
        EXPECT_EQ(parts.signatureText, c.signature) << c.what;
    }
}

// The cases put the allowed skew at exactly 300 seconds before now. An expiry of 1'799'999'700
// (now - 300) is still fresh, while 1'799'999'699 (now - 301) has expired. The result is kMissing
// for a null or empty value and for a sign, an exponent, a leading blank or too many digits.
TEST(SignedAnswer, ExpiryAllowsAFewMinutesOfClockSkew) {
    const int64_t now = 1'800'000'000;
    struct Case {
        const char* expires;
        AnswerExpiry expiry;
    } cases[] = {
        {"1800000000", AnswerExpiry::kFresh},
        {"1900000000", AnswerExpiry::kFresh},
        {"1799999700", AnswerExpiry::kFresh},    // five minutes ago: within the skew
        {"1799999699", AnswerExpiry::kExpired},  // a second more
        {"0", AnswerExpiry::kExpired},
        {nullptr, AnswerExpiry::kMissing},
        {"", AnswerExpiry::kMissing},
        {"-5", AnswerExpiry::kMissing},
        {"18e8", AnswerExpiry::kMissing},
        {" 1900000000", AnswerExpiry::kMissing},
        {"9999999999999999999999", AnswerExpiry::kMissing},  // past the digits an expiry needs
    };
    // A null expires is printed as "(none)", because streaming a null const char* is undefined
    // behaviour.
    for (const Case& c : cases)
        EXPECT_EQ(CheckAnswerExpiry(c.expires, now), c.expiry) << (c.expires ? c.expires : "(none)");
}

}  // namespace
