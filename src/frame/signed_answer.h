// Signed answers of the link-target service.
//
// A signed answer is the XML answer D followed by one comment,
// "<!--signature:" + B + "-->" and at most one line feed, where B is the
// unpadded Base64 of an RSA signature (PKCS#1 v1.5, SHA-256) of exactly the
// bytes of D. The comment travels inside the body, so caches and proxies
// keep it with the bytes, and readers that know nothing of it skip it. The
// answer's root carries "expires", UTC seconds after which it is stale.
// Platform-free: the signature itself is checked by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class AnswerEnvelope {
    kSigned,     // D and the signature text were found
    kUnsigned,   // no signature comment
    kMalformed,  // a signature comment that breaks the form
};

struct SignedAnswerParts {
    std::size_t signedLength = 0;  // the length of D
    std::string signatureText;     // B
};

AnswerEnvelope SplitSignedAnswer(const char* body, std::size_t length, SignedAnswerParts& out);

// Clocks of client and service may differ this much.
constexpr int64_t kAnswerClockSkewSeconds = 300;

enum class AnswerExpiry {
    kFresh,
    kExpired,
    kMissing,  // no "expires", or not a decimal number
};

// Reads the root's "expires" text (null when absent) against `now`.
AnswerExpiry CheckAnswerExpiry(const char* expiresText, int64_t now);
