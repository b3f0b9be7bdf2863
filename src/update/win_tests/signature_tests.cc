// Signature checking of installers as they arrive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/signature_verifier.h"
#include "update/win_tests/signing_fixture.h"
#include "update/signing_key.h"

namespace {

// Key generation is slow under the sanitizers: two keys for the whole run.
const TestSigningKey& ServiceKey() {
    static const TestSigningKey key;
    return key;
}
const TestSigningKey& OtherKey() {
    static const TestSigningKey key;
    return key;
}

// Feeds the installer in chunks of `chunk` bytes, as a download does.
SignatureVerifier* Fed(const std::string& keyText, const std::vector<uint8_t>& installer, size_t chunk,
                       SignatureDigests digests = SignatureDigests::kSha1) {
    SignatureVerifier* verifier = CreateSignatureVerifier(keyText.c_str(), digests);
    if (verifier == nullptr) return nullptr;
    for (size_t at = 0; at < installer.size(); at += chunk)
        UpdateSignatureVerifier(verifier, installer.data() + at, std::min(chunk, installer.size() - at));
    return verifier;
}

// The decoder reads a character outside the alphabet at the first place of
// a group as it reads "A", so the blank replaces another letter: otherwise
// one key in 64 would make the case pass.
std::string BlankAt(std::string text, std::size_t at) {
    text[at] = ' ';
    return text;
}

TEST(SignatureVerifier, VerdictsOnSignatureTextAndInstaller) {
    const std::vector<uint8_t> installer = SampleInstaller(40000);
    const std::string valid = ServiceKey().Sign(installer);
    ASSERT_EQ(valid.size(), 342u);  // 256 bytes, no padding

    std::vector<uint8_t> lastByteFlipped = installer;
    lastByteFlipped.back() ^= 0x01;
    std::vector<uint8_t> shorter(installer.begin(), installer.end() - 1);

    struct Case {
        const char* what;
        std::string signature;
        const std::vector<uint8_t>* received;
        bool valid;
    } cases[] = {
        {"valid, 342 characters", valid, &installer, true},
        {"padding appended", valid + "==", &installer, false},
        {"line break inside", valid.substr(0, 76) + "\n" + valid.substr(76), &installer, false},
        {"line break at the end", valid + "\r\n", &installer, false},
        {"blank inside", BlankAt(valid, valid.find_first_not_of('A', 100)), &installer, false},
        {"empty", "", &installer, false},
        {"one character short", valid.substr(0, 341), &installer, false},
        {"another key's signature", OtherKey().Sign(installer), &installer, false},
        {"last installer byte flipped", valid, &lastByteFlipped, false},
        {"last installer byte missing", valid, &shorter, false},
    };
    for (const Case& c : cases) {
        SignatureVerifier* verifier = Fed(ServiceKey().PublicKeyText(), *c.received, 16384);
        ASSERT_NE(verifier, nullptr);
        EXPECT_EQ(FinishSignatureVerifier(verifier, c.signature.c_str()), c.valid) << c.what;
    }
}

TEST(SignatureVerifier, DigestDoesNotDependOnHowTheBytesArrive) {
    // Large chunks with both digests take the second digest's thread; small
    // ones are hashed on the caller's. Mixed sizes switch between the two.
    const std::vector<uint8_t> installer = SampleInstaller(300000);
    const InstallerSignatures both{ServiceKey().Sign(installer, SigningDigest::kSha1), true,
                                   ServiceKey().Sign(installer, SigningDigest::kSha256)};
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{16384}, size_t{65536}, size_t{100000}, size_t{300000}}) {
        if (chunk == 1) {
            SignatureVerifier* verifier = Fed(ServiceKey().PublicKeyText(), installer, chunk);
            ASSERT_NE(verifier, nullptr);
            EXPECT_TRUE(FinishSignatureVerifier(verifier, both.sha1.c_str())) << chunk;
            continue;
        }
        SignatureVerifier* verifier =
            Fed(ServiceKey().PublicKeyText(), installer, chunk, SignatureDigests::kSha1AndSha256);
        ASSERT_NE(verifier, nullptr);
        EXPECT_TRUE(FinishSignatureVerifier(verifier, both, true)) << chunk;
    }
    SignatureVerifier* mixed = CreateSignatureVerifier(ServiceKey().PublicKeyText().c_str(),
                                                       SignatureDigests::kSha1AndSha256);
    UpdateSignatureVerifier(mixed, installer.data(), 100);
    UpdateSignatureVerifier(mixed, installer.data() + 100, 200000);
    UpdateSignatureVerifier(mixed, installer.data() + 200100, installer.size() - 200100);
    EXPECT_TRUE(FinishSignatureVerifier(mixed, both, true));
    // An empty installer has a signature too.
    const std::vector<uint8_t> none;
    SignatureVerifier* verifier = Fed(ServiceKey().PublicKeyText(), none, 1);
    ASSERT_NE(verifier, nullptr);
    EXPECT_TRUE(FinishSignatureVerifier(verifier, ServiceKey().Sign(none).c_str()));
}

TEST(SignatureVerifier, KeyTextThatIsNoKeyGivesNoVerifier) {
    const std::string key = ServiceKey().PublicKeyText();
    ASSERT_EQ(key.size(), 360u);
    const std::string bad[] = {
        "",
        "TWFu",
        key.substr(0, key.size() - 4),      // cut short: the DER length no longer fits
        "A" + key.substr(1),                 // first byte is no SEQUENCE tag
        key.substr(0, 100) + "\n" + key.substr(100),
    };
    for (const std::string& text : bad) EXPECT_EQ(CreateSignatureVerifier(text.c_str()), nullptr) << text;
    EXPECT_EQ(CreateSignatureVerifier(nullptr), nullptr);
    // A verifier that could not be made never declares anything valid.
    EXPECT_FALSE(FinishSignatureVerifier(nullptr, ServiceKey().Sign({}).c_str()));
}

TEST(SignatureVerifier, SignatureLengthFollowsTheKey) {
    const TestSigningKey longKey(3072);
    const std::vector<uint8_t> installer = SampleInstaller(70000);
    const std::string sha1 = longKey.Sign(installer, SigningDigest::kSha1);
    const std::string sha256 = longKey.Sign(installer, SigningDigest::kSha256);
    ASSERT_EQ(sha1.size(), 512u);  // 384 bytes, no padding

    struct Case {
        const char* what;
        std::string key;
        InstallerSignatures signatures;
        bool valid;
    } cases[] = {
        {"3072-bit key, both digests", longKey.PublicKeyText(), {sha1, true, sha256}, true},
        {"3072-bit signature, 2048-bit key", ServiceKey().PublicKeyText(), {sha1, true, sha256}, false},
        {"2048-bit signature, 3072-bit key", longKey.PublicKeyText(),
         {ServiceKey().Sign(installer), false, ""}, false},
    };
    for (const Case& c : cases) {
        SignatureVerifier* verifier = Fed(c.key, installer, 65536, SignatureDigests::kSha1AndSha256);
        ASSERT_NE(verifier, nullptr) << c.what;
        EXPECT_EQ(FinishSignatureVerifier(verifier, c.signatures, false), c.valid) << c.what;
    }
}

TEST(SignatureVerifier, UnfinishedVerifierIsReleased) {
    // Leak checking covers this: a download that fails midway drops its
    // verifier without a verdict.
    SignatureVerifierPtr verifier(Fed(ServiceKey().PublicKeyText(), SampleInstaller(100), 10,
                                      SignatureDigests::kSha1AndSha256));
    EXPECT_NE(verifier, nullptr);
}

TEST(SignatureVerifier, Sha256SignatureCheckedWhenPresentAndRequiredWhenTheBuildSaysSo) {
    const std::vector<uint8_t> installer = SampleInstaller(20000);
    const std::string sha1 = ServiceKey().Sign(installer, SigningDigest::kSha1);
    const std::string sha256 = ServiceKey().Sign(installer, SigningDigest::kSha256);

    struct Case {
        const char* what;
        std::string sha1;
        bool hasSha256;
        std::string sha256;
        bool required;
        bool valid;
    } cases[] = {
        // The four combinations of present/absent and required/optional.
        {"present, optional", sha1, true, sha256, false, true},
        {"present, required", sha1, true, sha256, true, true},
        {"absent, optional", sha1, false, "", false, true},
        {"absent, required", sha1, false, "", true, false},
        // Both must hold when both are there.
        {"SHA-256 of another key", sha1, true, OtherKey().Sign(installer, SigningDigest::kSha256), false, false},
        {"SHA-1 text where SHA-256 belongs", sha1, true, sha1, false, false},
        {"SHA-256 text where SHA-1 belongs", sha256, true, sha256, false, false},
        {"SHA-1 broken, SHA-256 valid", sha1 + "==", true, sha256, true, false},
        {"present but empty", sha1, true, "", false, false},
    };
    for (const Case& c : cases) {
        SignatureVerifier* verifier =
            Fed(ServiceKey().PublicKeyText(), installer, 4096, SignatureDigests::kSha1AndSha256);
        ASSERT_NE(verifier, nullptr);
        InstallerSignatures signatures;
        signatures.sha1 = c.sha1;
        signatures.hasSha256 = c.hasSha256;
        signatures.sha256 = c.sha256;
        EXPECT_EQ(FinishSignatureVerifier(verifier, signatures, c.required), c.valid) << c.what;
    }

    // A verifier that kept no SHA-256 digest cannot vouch for that signature.
    SignatureVerifier* sha1Only = Fed(ServiceKey().PublicKeyText(), installer, 4096, SignatureDigests::kSha1);
    InstallerSignatures both{sha1, true, sha256};
    EXPECT_FALSE(FinishSignatureVerifier(sha1Only, both, false));
}

TEST(BuiltInKey, IsAnRsaPublicKey) {
    SignatureVerifier* verifier = CreateSignatureVerifier(kBuiltInUpdatePublicKey);
    ASSERT_NE(verifier, nullptr) << "the configured update signing key is not an RSA public key";
    ReleaseSignatureVerifier(verifier);
}

#ifdef VEL_UPDATE_SIGNING_SAMPLE
// The throwaway pair of a development build: what was signed with its
// private key passes the check against the built-in key, with both digests.
TEST(BuiltInKey, AcceptsTheSampleSignedWithTheBuildsPrivateKey) {
    std::string text;
    for (int i = 0; i < kSampleInstallerLines; ++i) text += std::string(kSampleInstallerLine) + "\n";
    std::vector<uint8_t> installer(text.begin(), text.end());
    std::vector<uint8_t> flipped = installer;
    flipped[flipped.size() / 2] ^= 0x20;

    struct Case {
        const char* what;
        const std::vector<uint8_t>* received;
        InstallerSignatures signatures;
        bool valid;
    } cases[] = {
        {"SHA-1", &installer, {kSampleSignatureSha1, false, ""}, true},
        {"SHA-1 and SHA-256", &installer, {kSampleSignatureSha1, true, kSampleSignatureSha256}, true},
        {"padding appended", &installer, {std::string(kSampleSignatureSha1) + "==", false, ""}, false},
        {"a byte changed", &flipped, {kSampleSignatureSha1, true, kSampleSignatureSha256}, false},
    };
    for (const Case& c : cases) {
        SignatureVerifier* verifier = Fed(kBuiltInUpdatePublicKey, *c.received, 16384, SignatureDigests::kSha1AndSha256);
        ASSERT_NE(verifier, nullptr);
        EXPECT_EQ(FinishSignatureVerifier(verifier, c.signatures, false), c.valid) << c.what;
    }
}
#endif

}  // namespace
