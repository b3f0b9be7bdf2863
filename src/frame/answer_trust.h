// Which answers of the link-target service the library takes: the build
// names the public keys it trusts for answers and whether an answer must
// carry a valid signature of one of them (see signed_answer.h for the form).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct AnswerTrust {
    bool required = false;          // unsigned, badly signed or stale answers are refused
    std::vector<std::string> keys;  // key texts, up to four
};

// The build's trust (an installation's vel_rira.ini may add the
// requirement, never take it away), or what a test set in its place.
AnswerTrust CurrentAnswerTrust();
// Replaces the build's trust for this process; null restores it. For tests.
void SetAnswerTrustForTesting(const AnswerTrust* trust);

enum class AnswerVerdict {
    kValid,
    kUnsigned,
    kMalformedSignature,
    kBadSignature,   // no trusted key made it, or the body changed
};

// Checks the signature of an answer; on kValid, `signedLength` is the
// length of the signed XML before the signature comment.
AnswerVerdict VerifySignedAnswer(const AnswerTrust& trust, const char* body, std::size_t length,
                                 std::size_t& signedLength);

// For the diagnostic log.
const char* AnswerVerdictText(AnswerVerdict verdict);

// The clock that answers' "expires" is read against (UTC seconds).
int64_t AnswerClockNow();
