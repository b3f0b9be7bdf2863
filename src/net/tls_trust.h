// Which server certificates a TLS connection trusts, and the check of a
// server's certificate against that.
//
// By default a chain must end in the system's trust store. An installation
// may pin its service instead: the key "TrustedCertificates" in section
// config of vel_rira.ini names a PEM file beside the library; a chain is
// then trusted only when its last element is, byte for byte, one of the
// certificates in it. There is no setting that turns the check off.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/tls_handles.h"

struct TlsTrust {
    bool pinned = false;  // false: the system's trust store
    std::vector<std::vector<uint8_t>> certificates;  // DER, when pinned
    // A pinned file that names no usable certificate (bad name, missing,
    // unreadable, malformed, empty) trusts nothing; this says why.
    std::string problem;

    static std::shared_ptr<const TlsTrust> System();
    static std::shared_ptr<const TlsTrust> Pinned(std::vector<std::vector<uint8_t>> certificates);
};

// The trust the installation is configured with: read from vel_rira.ini
// beside the module this code is linked into, at every call (a changed file
// applies to the next connection).
std::shared_ptr<const TlsTrust> ConfiguredTlsTrust();

// The trust a PEM file of the given name beside the library gives; the
// name is outside input and must be a plain file name.
std::shared_ptr<const TlsTrust> PinnedTlsTrustFromFile(const std::wstring& folder, const std::string& name);

// Throws TlsError (Untrusted, Expired, WrongName) unless certificate, with
// the certificates the server sent beside it, chains to what trust allows and
// names host.
void VerifyServerCertificate(PCCERT_CONTEXT certificate, const std::string& host, const TlsTrust& trust);
