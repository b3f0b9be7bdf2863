// Errors of the HTTP message layer.
//
// Platform-free.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

// A response whose status the client does not accept (anything but 200 and
// the redirects it follows). Carries the status and the reason phrase; the
// message reads "HTTP Error: Not Found (404)", or "HTTP Error: 500" when the
// server gave no reason.
class CHTTPError : public std::exception {
public:
    CHTTPError(int32_t code, const std::string& reason, const std::string& retryAfter = {});

    int32_t code() const noexcept { return code_; }
    const std::string& reason() const noexcept { return reason_; }
    // The Retry-After value of a 429 or 503 answer as sent; empty when none.
    const std::string& retryAfter() const noexcept { return retryAfter_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    int32_t code_;
    std::string reason_;
    std::string retryAfter_;
    std::string message_;
};

// Malformed responses (status line, transfer coding, chunk framing, unusable
// redirect) are protocol errors: a plain std::exception without a message.
[[noreturn]] void ThrowProtocolError();
