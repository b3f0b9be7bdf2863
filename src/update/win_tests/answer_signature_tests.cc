// Signed answers of the link-target service, checked against the trusted
// answer keys through the system's CNG.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/answer_trust.h"
#include "update/signature_verifier.h"
#include "update/win_tests/signing_fixture.h"

namespace {

// Each of these three functions has its own static, so the tests get three distinct keys. Each key
// is built on its first use and then shared by every test.
const TestSigningKey& FirstKey() {
    static const TestSigningKey key;
    return key;
}
const TestSigningKey& SecondKey() {
    static const TestSigningKey key;
    return key;
}
const TestSigningKey& UnknownKey() {
    static const TestSigningKey key;
    return key;
}

TEST(AnswerSignature, VerdictsAgainstTheTrustedKeys) {
    const std::string xml = "<?xml version=\"1.0\"?>\n<messagelist expires=\"1900000000\"><info num=\"1\"/></messagelist>\n";
    AnswerTrust trust;
    trust.required = true;
    // Only the first two keys are trusted, which leaves UnknownKey as a signer the verifier must
    // reject.
    trust.keys = {FirstKey().PublicKeyText(), SecondKey().PublicKeyText()};

    std::string changed = SignAnswer(FirstKey(), xml);
    // The offset +5 skips `num="` and lands on the digit. The digit is changed after signing, so
    // the signature no longer matches the bytes.
    changed[xml.find("num=\"1\"") + 5] = '2';
    // This signature covers the same bytes but uses a SHA-1 digest, appended as a signature
    // comment. Only the digest differs from a valid answer.
    std::string sha1Signed = xml + "<!--signature:" +
                             FirstKey().Sign(std::vector<uint8_t>(xml.begin(), xml.end()), SigningDigest::kSha1) +
                             "-->\n";

    struct Case {
        const char* what;
        std::string body;
        AnswerVerdict verdict;
    } cases[] = {
        {"first trusted key", SignAnswer(FirstKey(), xml), AnswerVerdict::kValid},
        {"second trusted key", SignAnswer(SecondKey(), xml), AnswerVerdict::kValid},
        {"unknown key", SignAnswer(UnknownKey(), xml), AnswerVerdict::kBadSignature},
        {"one byte changed after signing", changed, AnswerVerdict::kBadSignature},
        {"SHA-1 where SHA-256 belongs", sha1Signed, AnswerVerdict::kBadSignature},
        {"unsigned", xml, AnswerVerdict::kUnsigned},
        {"signature comment with padding", xml + "<!--signature:QQ==-->", AnswerVerdict::kMalformedSignature},
        {"text added after the signature", SignAnswer(FirstKey(), xml) + "<info/>", AnswerVerdict::kMalformedSignature},
    };
    for (const Case& c : cases) {
        std::size_t signedLength = 0;
        // The same trust is used for every case. signedLength is checked only for valid answers,
        // where it must equal the size of the unsigned XML.
        EXPECT_EQ(VerifySignedAnswer(trust, c.body.data(), c.body.size(), signedLength), c.verdict) << c.what;
        if (c.verdict == AnswerVerdict::kValid) {
            EXPECT_EQ(signedLength, xml.size()) << c.what;
        }
    }

    // No trusted key: nothing is valid.
    AnswerTrust none;
    // Signing is required but the key list is empty, so even a well-signed answer has no key to
    // match.
    none.required = true;
    std::size_t signedLength = 0;
    const std::string body = SignAnswer(FirstKey(), xml);
    EXPECT_EQ(VerifySignedAnswer(none, body.data(), body.size(), signedLength), AnswerVerdict::kBadSignature);
}

TEST(AnswerSignature, TheBuildTrustsItsAnswerKeysAndTestsCanReplaceThem) {
    const AnswerTrust built = CurrentAnswerTrust();
    AnswerTrust replaced;
    // Flipping `required` makes the replacement visible through that field as well as through the
    // keys.
    replaced.required = !built.required;
    replaced.keys = {FirstKey().PublicKeyText()};
    SetAnswerTrustForTesting(&replaced);
    EXPECT_EQ(CurrentAnswerTrust().required, replaced.required);
    EXPECT_EQ(CurrentAnswerTrust().keys, replaced.keys);
    // Passing nullptr restores the trust the build provides, so later tests are unaffected.
    SetAnswerTrustForTesting(nullptr);
    EXPECT_EQ(CurrentAnswerTrust().keys, built.keys);
}

TEST(InstallerSignature, AnyOneTrustedKeyThatMadeEverySignature) {
    const std::vector<uint8_t> installer = SampleInstaller(100000);
    const std::vector<std::string> trusted = {FirstKey().PublicKeyText(), SecondKey().PublicKeyText()};
    // Builds a SHA-1 signature by one key and a SHA-256 signature by another, both over the whole
    // installer. Per the test name, both must come from the same trusted key.
    auto both = [&](const TestSigningKey& sha1Key, const TestSigningKey& sha256Key) {
        return InstallerSignatures{sha1Key.Sign(installer, SigningDigest::kSha1), true,
                                   sha256Key.Sign(installer, SigningDigest::kSha256), ""};
    };
    // withDigest is reused so that the last case differs from a valid one only in its fourth
    // field.
    InstallerSignatures withDigest = both(SecondKey(), SecondKey());
    struct Case {
        const char* what;
        InstallerSignatures signatures;
        bool valid;
    } cases[] = {
        {"old key", both(FirstKey(), FirstKey()), true},
        {"new key", both(SecondKey(), SecondKey()), true},
        {"one signature by each", both(FirstKey(), SecondKey()), false},
        {"unknown key", both(UnknownKey(), UnknownKey()), false},
        {"SHA-256 named by the answer, wrong", {withDigest.sha1, true, withDigest.sha256, std::string(64, '0')},
         false},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh verifier, fed the whole installer in one update before it is
        // finished.
        SignatureVerifier* verifier = CreateSignatureVerifier(trusted, SignatureDigests::kSha1AndSha256);
        ASSERT_NE(verifier, nullptr);
        UpdateSignatureVerifier(verifier, installer.data(), installer.size());
        EXPECT_EQ(FinishSignatureVerifier(verifier, c.signatures, false), c.valid) << c.what;
    }
    // A list with a text that is no key gives no verifier at all.
    EXPECT_EQ(CreateSignatureVerifier(std::vector<std::string>{trusted[0], "TWFu"}), nullptr);
}

}  // namespace
