#include "frame/signed_answer.h"

#include <cstring>

namespace {

constexpr char kOpen[] = "<!--signature:";
constexpr std::size_t kOpenLength = sizeof kOpen - 1;
constexpr char kClose[] = "-->";
constexpr std::size_t kCloseLength = sizeof kClose - 1;
// A signature of a 16384-bit key is 2731 characters; a longer comment is
// not one of ours.
constexpr std::size_t kMaxSignatureText = 2800;
// Up to year 2^63 seconds would need 19 digits; fewer digits are plenty.
constexpr std::size_t kMaxExpiresDigits = 18;

bool IsBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

AnswerEnvelope SplitSignedAnswer(const char* body, std::size_t length, SignedAnswerParts& out) {
    out = SignedAnswerParts();
    if (body == nullptr || length < kOpenLength) return AnswerEnvelope::kUnsigned;
    // The last opening is the signature's; the same text earlier in the
    // answer (inside a message, say) is part of what was signed.
    std::size_t open = length - kOpenLength + 1;
    do {
        --open;
    } while (open > 0 && std::memcmp(body + open, kOpen, kOpenLength) != 0);
    if (std::memcmp(body + open, kOpen, kOpenLength) != 0) return AnswerEnvelope::kUnsigned;

    // Then the signature text, the close, one optional line feed, the end.
    const std::size_t textStart = open + kOpenLength;
    std::size_t textEnd = textStart;
    while (textEnd < length && IsBase64Character(body[textEnd])) ++textEnd;
    std::size_t rest = length - textEnd;
    if (rest > 0 && body[length - 1] == '\n') --rest;
    if (textEnd == textStart || textEnd - textStart > kMaxSignatureText || rest != kCloseLength ||
        std::memcmp(body + textEnd, kClose, kCloseLength) != 0)
        return AnswerEnvelope::kMalformed;
    out.signedLength = open;
    out.signatureText.assign(body + textStart, textEnd - textStart);
    return AnswerEnvelope::kSigned;
}

AnswerExpiry CheckAnswerExpiry(const char* expiresText, int64_t now) {
    if (expiresText == nullptr || *expiresText == '\0') return AnswerExpiry::kMissing;
    int64_t expires = 0;
    std::size_t digits = 0;
    for (const char* p = expiresText; *p; ++p) {
        if (*p < '0' || *p > '9' || ++digits > kMaxExpiresDigits) return AnswerExpiry::kMissing;
        expires = expires * 10 + (*p - '0');
    }
    return now > expires + kAnswerClockSkewSeconds ? AnswerExpiry::kExpired : AnswerExpiry::kFresh;
}
