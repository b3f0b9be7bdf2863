/*
 * Decides whether answers must carry a signature and which keys may sign them, and checks a signed
 * answer against those keys. CurrentAnswerTrust returns a copy of a test override when one is set,
 * guarded by a mutex; otherwise it builds the policy from the build flag, an ini file beside the
 * module and the compiled key list. VerifySignedAnswer splits the body, hashes the signed prefix
 * with SHA-256 and tries each imported key in turn.
 */
#include "frame/answer_trust.h"

#include <ctime>
#include <memory>
#include <mutex>

#include <windows.h>

#include "frame/library.h"
#include "frame/paths.h"
#include "frame/rsa_signature.h"
#include "frame/signed_answer.h"
#include "trust/trust_keys.h"

namespace {

std::mutex testTrustLock;
std::unique_ptr<AnswerTrust> testTrust;

}  // namespace

AnswerTrust CurrentAnswerTrust() {
    {
        std::lock_guard<std::mutex> hold(testTrustLock);
        // A copy is returned, so a later SetAnswerTrustForTesting does not change trust already
        // handed out.
        if (testTrust) return *testTrust;
    }
    AnswerTrust trust;
    // An installation may ask for signed answers where the build does not
    // ("RequireSignedAnswers=1" in section config of vel_rira.ini); it can
    // never waive what the build requires.
    const std::wstring ini = JoinPath(OwnModuleFolder(), L"vel_rira.ini");
    trust.required =
        kRequireSignedAnswers || ::GetPrivateProfileIntW(L"config", L"RequireSignedAnswers", 0, ini.c_str()) == 1;
    for (std::size_t i = 0; i < kTrustedAnswerKeyCount; ++i) trust.keys.emplace_back(kTrustedAnswerKeys[i]);
    return trust;
}

void SetAnswerTrustForTesting(const AnswerTrust* trust) {
    std::lock_guard<std::mutex> hold(testTrustLock);
    // The override is copied, so the caller's object need not outlive the call; null clears it.
    testTrust.reset(trust ? new AnswerTrust(*trust) : nullptr);
}

AnswerVerdict VerifySignedAnswer(const AnswerTrust& trust, const char* body, std::size_t length,
                                 std::size_t& signedLength) {
    SignedAnswerParts parts;
    switch (SplitSignedAnswer(body, length, parts)) {
        case AnswerEnvelope::kUnsigned: return AnswerVerdict::kUnsigned;
        case AnswerEnvelope::kMalformed: return AnswerVerdict::kMalformedSignature;
        case AnswerEnvelope::kSigned: break;
    }
    ShaDigest digest;
    // A digest that cannot start is reported as a bad signature.
    if (!digest.Start(DigestKind::kSha256)) return AnswerVerdict::kBadSignature;
    digest.Add(reinterpret_cast<const uint8_t*>(body), parts.signedLength);
    const std::vector<uint8_t> hash = digest.Finish();
    for (const auto& key : ImportKeys(trust.keys)) {
        if (key->Verify(DigestKind::kSha256, hash, parts.signatureText)) {
            // signedLength is written only on success; every other verdict leaves it as the caller
            // set it.
            signedLength = parts.signedLength;
            return AnswerVerdict::kValid;
        }
    }
    return AnswerVerdict::kBadSignature;
}

const char* AnswerVerdictText(AnswerVerdict verdict) {
    switch (verdict) {
        case AnswerVerdict::kValid: return "signed by a trusted key";
        case AnswerVerdict::kUnsigned: return "not signed";
        case AnswerVerdict::kMalformedSignature: return "signature comment malformed";
        case AnswerVerdict::kBadSignature: return "signature not valid for any trusted key";
    }
    // Reached only for a value outside the enumerators handled above.
    return "unknown";
}

// Seconds since the epoch, as std::time gives them.
int64_t AnswerClockNow() { return static_cast<int64_t>(std::time(nullptr)); }
