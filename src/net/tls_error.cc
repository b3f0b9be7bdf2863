#include "net/tls_error.h"

std::string TlsFailureText(TlsFailure kind, const std::string& host, const std::string& detail) {
    std::string text = "TLS: ";
    switch (kind) {
    case TlsFailure::Untrusted:
        text += "the certificate of " + host + " is not trusted";
        break;
    case TlsFailure::Expired:
        text += "the certificate of " + host + " has expired or is not valid yet";
        break;
    case TlsFailure::WrongName:
        text += "the certificate presented by " + host + " is issued to another name";
        break;
    case TlsFailure::HandshakeRefused:
        text += "the handshake with " + host + " was refused";
        break;
    case TlsFailure::Downgrade:
        text += "redirect from https to plain http refused";
        break;
    case TlsFailure::Broken:
        text += "the connection to " + host + " broke off inside a record";
        break;
    }
    if (!detail.empty()) text += " (" + detail + ")";
    return text;
}

TlsError::TlsError(TlsFailure kind, const std::string& host, const std::string& detail)
    : kind_(kind), message_(TlsFailureText(kind, host, detail)) {}
