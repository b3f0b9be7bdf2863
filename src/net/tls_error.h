// Failures of a TLS connection: each kind has its own text, which also goes
// to the diagnostic log, so that a refused connection says why.
//
// Platform-free.
#pragma once

#include <exception>
#include <string>

enum class TlsFailure {
    Untrusted,         // the chain does not end at a trusted certificate
    Expired,           // a certificate of the chain is outside its dates
    WrongName,         // the certificate does not name the host
    HandshakeRefused,  // no TLS 1.2+ session could be agreed (or renegotiation asked for)
    Downgrade,         // a redirect from https to plain http
    Broken,            // the connection ended inside a record, or a record failed to decrypt
};

class TlsError : public std::exception {
public:
    // host: the name the connection was for; detail: extra text (a status
    // code, an address), may be empty.
    TlsError(TlsFailure kind, const std::string& host, const std::string& detail = {});

    TlsFailure kind() const noexcept { return kind_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    TlsFailure kind_;
    std::string message_;
};

// The message of a failure, e.g. "TLS: the certificate of example.com is
// not trusted".
std::string TlsFailureText(TlsFailure kind, const std::string& host, const std::string& detail);
