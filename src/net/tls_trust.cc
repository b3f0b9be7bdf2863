#include "net/tls_trust.h"

#include "frame/diagnostic_log.h"
#include "frame/library.h"
#include "frame/paths.h"
#include "frame/text_convert.h"
#include "net/pem_certificates.h"
#include "net/tls_error.h"

#include <ws2tcpip.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The address bytes of a host that is an IPv4 or IPv6 literal (4 or 16),
// empty for a name.
std::vector<uint8_t> LiteralAddressBytes(const std::string& host) {
    in6_addr v6{};
    if (::InetPtonA(AF_INET6, host.c_str(), &v6) == 1)
        return std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&v6), reinterpret_cast<uint8_t*>(&v6) + 16);
    in_addr v4{};
    if (::InetPtonA(AF_INET, host.c_str(), &v4) == 1)
        return std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&v4), reinterpret_cast<uint8_t*>(&v4) + 4);
    return {};
}

// Whether the certificate's subject alternative names hold this address as
// an IP address entry (never a name that reads like one).
bool CertificateNamesAddress(PCCERT_CONTEXT certificate, const std::vector<uint8_t>& address) {
    const CERT_INFO* info = certificate->pCertInfo;
    PCERT_EXTENSION extension = ::CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
    if (!extension) return false;
    CERT_ALT_NAME_INFO* decoded = nullptr;
    DWORD size = 0;
    if (!::CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                               extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded, &size) ||
        !decoded)
        return false;
    const unique_hlocal owned(decoded);
    for (DWORD i = 0; i < decoded->cAltEntry; ++i) {
        const CERT_ALT_NAME_ENTRY& entry = decoded->rgAltEntry[i];
        if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == address.size() &&
            std::memcmp(entry.IPAddress.pbData, address.data(), address.size()) == 0)
            return true;
    }
    return false;
}

std::string Hex(uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
    return text;
}

[[noreturn]] void Refuse(TlsFailure kind, const std::string& host, const std::string& detail) {
    TlsError error(kind, host, detail);
    LogLine(std::string("ERROR: ") + error.what());
    throw error;
}

std::shared_ptr<TlsTrust> Unusable(const std::string& problem) {
    auto trust = std::make_shared<TlsTrust>();
    trust->pinned = true;
    trust->problem = problem;
    return trust;
}

bool SameBytes(PCCERT_CONTEXT certificate, const std::vector<uint8_t>& der) {
    return certificate->cbCertEncoded == der.size() &&
           std::memcmp(certificate->pbCertEncoded, der.data(), der.size()) == 0;
}

// Chain errors that say only where the chain ends; what counts as a good
// end is decided separately for the system store and for pinning. The
// revocation bits are left out: no revocation list is fetched.
constexpr DWORD kAnchorErrors = CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN;
constexpr DWORD kIgnoredErrors = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;

}  // namespace

std::shared_ptr<const TlsTrust> TlsTrust::System() {
    return std::make_shared<TlsTrust>();
}

std::shared_ptr<const TlsTrust> TlsTrust::Pinned(std::vector<std::vector<uint8_t>> certificates) {
    auto trust = std::make_shared<TlsTrust>();
    trust->pinned = true;
    trust->certificates = std::move(certificates);
    if (trust->certificates.empty()) trust->problem = "no pinned certificate";
    return trust;
}

std::shared_ptr<const TlsTrust> PinnedTlsTrustFromFile(const std::wstring& folder, const std::string& name) {
    if (!IsPlainFileName(name)) return Unusable("TrustedCertificates is not a plain file name: " + name);
    unique_hfile file(::CreateFileW(JoinPath(folder, ToWide(name)).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return Unusable("cannot open the pinned certificate file " + name);
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart > static_cast<LONGLONG>(kMaxPemFileBytes)) {
        return Unusable("the pinned certificate file " + name + " is too large");
    }
    std::vector<uint8_t> text(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!text.empty() &&
        (!::ReadFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &read, nullptr) ||
         read != text.size())) {
        return Unusable("cannot read the pinned certificate file " + name);
    }
    std::vector<std::vector<uint8_t>> certificates;
    if (!ReadPemCertificates(text.data(), text.size(), certificates)) {
        return Unusable("the pinned certificate file " + name + " is malformed");
    }
    if (certificates.empty()) return Unusable("the pinned certificate file " + name + " holds no certificate");
    return TlsTrust::Pinned(std::move(certificates));
}

std::shared_ptr<const TlsTrust> ConfiguredTlsTrust() {
    const std::wstring folder = OwnModuleFolder();
    const std::wstring ini = JoinPath(folder, L"vel_rira.ini");
    wchar_t name[512] = {};
    ::GetPrivateProfileStringW(L"config", L"TrustedCertificates", L"", name, ARRAYSIZE(name), ini.c_str());
    if (name[0] == L'\0') return TlsTrust::System();
    return PinnedTlsTrustFromFile(folder, ToNarrow(name));
}

void VerifyServerCertificate(PCCERT_CONTEXT certificate, const std::string& host, const TlsTrust& trust) {
    if (trust.pinned && !trust.problem.empty()) Refuse(TlsFailure::Untrusted, host, trust.problem);

    // The server's own intermediates travel in the certificate's store; the
    // pinned certificates join them, so that the chain is built up to them.
    unique_cert_store extra;
    if (trust.pinned) {
        unique_cert_store pinnedStore(::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
        extra.reset(::CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
        if (!pinnedStore || !extra) Refuse(TlsFailure::Untrusted, host, "no certificate store");
        for (const auto& der : trust.certificates) {
            ::CertAddEncodedCertificateToStore(pinnedStore.get(), X509_ASN_ENCODING, der.data(),
                                               static_cast<DWORD>(der.size()), CERT_STORE_ADD_ALWAYS, nullptr);
        }
        ::CertAddStoreToCollection(extra.get(), pinnedStore.get(), 0, 0);
        if (certificate->hCertStore) ::CertAddStoreToCollection(extra.get(), certificate->hCertStore, 0, 0);
    }

    LPSTR serverUsage[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
    CERT_CHAIN_PARA chainPara{};
    chainPara.cbSize = sizeof chainPara;
    chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
    chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
    chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = serverUsage;
    unique_cert_chain chain;
    PCCERT_CHAIN_CONTEXT built = nullptr;
    if (!::CertGetCertificateChain(nullptr, certificate, nullptr,
                                   trust.pinned ? extra.get() : certificate->hCertStore, &chainPara, 0,
                                   nullptr, &built) ||
        !built) {
        Refuse(TlsFailure::Untrusted, host, "no chain: " + Hex(::GetLastError()));
    }
    chain.reset(built);
    if (chain.get()->cChain == 0 || chain.get()->rgpChain[0]->cElement == 0) {
        Refuse(TlsFailure::Untrusted, host, "empty chain");
    }

    const DWORD errors = chain.get()->TrustStatus.dwErrorStatus & ~kIgnoredErrors;
    if (errors & CERT_TRUST_IS_NOT_TIME_VALID) Refuse(TlsFailure::Expired, host, "");
    if (errors & ~kAnchorErrors) Refuse(TlsFailure::Untrusted, host, "chain status " + Hex(errors));

    const CERT_SIMPLE_CHAIN* simple = chain.get()->rgpChain[0];
    if (trust.pinned) {
        PCCERT_CONTEXT last = simple->rgpElement[simple->cElement - 1]->pCertContext;
        bool matched = false;
        for (const auto& der : trust.certificates) matched = matched || SameBytes(last, der);
        if (!matched) Refuse(TlsFailure::Untrusted, host, "the chain does not end at a pinned certificate");
    } else if (errors & kAnchorErrors) {
        Refuse(TlsFailure::Untrusted, host, "the chain does not end in the system's trust store");
    }

    // The name (and, again, the dates and the chain) by the system's SSL
    // rules. With pinning the anchor was checked above: an unknown root is
    // what pinning expects.
    // An address (https://[::1]/) is matched here against the certificate's
    // IP address entries, which not every system's name rule compares.
    const std::vector<uint8_t> literal = LiteralAddressBytes(host);
    if (!literal.empty() && !CertificateNamesAddress(certificate, literal)) Refuse(TlsFailure::WrongName, host, "");
    std::wstring wideHost = ToWide(host);
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.fdwChecks = (trust.pinned ? SECURITY_FLAG_IGNORE_UNKNOWN_CA : 0) |
                    (literal.empty() ? 0 : SECURITY_FLAG_IGNORE_CERT_CN_INVALID);
    ssl.pwszServerName = &wideHost[0];
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.dwFlags = trust.pinned ? CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG : 0;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status)) {
        Refuse(TlsFailure::Untrusted, host, "policy check failed: " + Hex(::GetLastError()));
    }
    switch (static_cast<uint32_t>(status.dwError)) {
    case 0:
        return;
    case static_cast<uint32_t>(CERT_E_CN_NO_MATCH):
        Refuse(TlsFailure::WrongName, host, "");
    case static_cast<uint32_t>(CERT_E_EXPIRED):
        Refuse(TlsFailure::Expired, host, "");
    default:
        Refuse(TlsFailure::Untrusted, host, "policy status " + Hex(static_cast<uint32_t>(status.dwError)));
    }
}
