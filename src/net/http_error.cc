/*
 * Composes the CHTTPError message once at construction, so what() returns a pointer into message_.
 * Protocol errors are thrown as a bare std::exception.
 */
#include "net/http_error.h"

namespace {

std::string FormatMessage(int32_t code, const std::string& reason) {
    std::string message = "HTTP Error: ";
    if (!reason.empty())
        message += reason + " (" + std::to_string(code) + ")";
    else
        message += std::to_string(code);
    return message;
}

}  // namespace

CHTTPError::CHTTPError(int32_t code, const std::string& reason, const std::string& retryAfter)
    : code_(code), reason_(reason), retryAfter_(retryAfter), message_(FormatMessage(code, reason)) {}

void ThrowProtocolError() { throw std::exception(); }
