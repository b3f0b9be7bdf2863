/*
 * Answers a proxy's 407 by moving phase_ through Fresh, Handshaking, Sent and Refused. Answer
 * parses every Proxy-Authenticate value and then dispatches on phase_. In Fresh it tries schemes
 * strongest first, Negotiate and NTLM through StartSspi and Basic through
 * BasicFromCredentialManager. In Handshaking it feeds the proxy's token to ContinueSspi. In Sent
 * or Refused it gives no answer. StartSspi and ContinueSspi both produce a leg through NextLeg,
 * which holds the SSPI call. Refuse is the only place that sets Refused, and it drops both SSPI
 * handles. Reset must come before each exchange: it sets the proxy and clears all state from the
 * previous one.
 */
#include "net/proxy_auth.h"

#include "frame/diagnostic_log.h"
#include "frame/host_port.h"
#include "frame/utf8.h"

#include <cstdio>

namespace {

const wchar_t* PackageOf(ProxyAuthScheme scheme) {
    // Only Negotiate and Ntlm challenges reach StartSspi, so any scheme that is not Negotiate
    // names the NTLM package.
    return scheme == ProxyAuthScheme::Negotiate ? L"Negotiate" : L"NTLM";
}

std::string StatusText(SECURITY_STATUS status) {
    char text[16];
    // The cast to unsigned long makes negative SSPI error codes print as their eight hex digits;
    // "0x", eight digits and the terminator fit in 16.
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(status));
    return text;
}

std::wstring Wide(const std::string& text) {
    return Utf8ToUtf16(text.data(), text.size(), Utf8Invalid::kReplace);
}

unsigned Bit(ProxyAuthScheme scheme) {
    // This is the same bit-per-scheme encoding that StrongestChallenge tests in its excluded mask.
    return 1u << static_cast<unsigned>(scheme);
}

// Overwrites a secret before its memory goes back.
template <typename Text>
void Scrub(Text& text) {
    // SecureZeroMemory is used instead of a plain memset so the compiler cannot drop the write as
    // dead before the buffer is freed.
    if (!text.empty()) ::SecureZeroMemory(&text[0], text.size() * sizeof(text[0]));
    text.clear();
}

}  // namespace

void ProxyAuthenticator::Reset(const std::string& proxyHost, uint32_t proxyPort) {
    phase_ = Phase::Fresh;
    proxyHost_ = proxyHost;
    proxyPort_ = proxyPort;
    scheme_ = ProxyAuthScheme::Other;
    schemeName_.clear();
    legs_ = 0;
    // The context goes before the credentials handle it was created from.
    context_.reset();
    credentials_.reset();
}

std::string ProxyAuthenticator::ProxyName() const {
    return HostForAuthority(proxyHost_) + ":" + std::to_string(proxyPort_);
}

std::vector<std::wstring> ProxyAuthenticator::CredentialTargets(const std::string& host, uint32_t port) {
    const std::wstring wideHost = Wide(host);
    // The port-qualified name comes first, so an entry for one port of a host is preferred over
    // one for the whole host.
    return {Wide(HostForAuthority(host)) + L":" + std::to_wstring(port), wideHost};
}

std::string ProxyAuthenticator::Refuse(const std::string& why) {
    // Both handles are dropped so that no later call can produce another leg.
    phase_ = Phase::Refused;
    context_.reset();
    credentials_.reset();
    LogLine("Proxy authentication: " + why + "; the proxy's 407 stands");
    // Returns empty so that callers can return Refuse(...) directly as their answer.
    return std::string();
}

std::string ProxyAuthenticator::Answer(const std::vector<std::string>& values, bool sameConnection) {
    std::vector<ProxyChallenge> challenges;
    for (const std::string& value : values) {
        // Parsing goes on after a malformed value, and the challenges read before the bad spot
        // still count.
        if (!ParseProxyAuthenticate(value, challenges)) {
            LogLine("Proxy authentication: a malformed Proxy-Authenticate value from " + ProxyName() +
                    " was read up to its fault");
        }
    }
    switch (phase_) {
    case Phase::Handshaking:
        return ContinueSspi(challenges, sameConnection);
    case Phase::Sent:
        // A 407 after our final leg or our Basic answer means the credentials were rejected, and
        // no second try follows.
        return Refuse("proxy " + ProxyName() + " refused our credentials (" + schemeName_ + ")");
    case Phase::Refused:
        return std::string();
    case Phase::Fresh:
        break;
    }

    std::string offered;
    for (const ProxyChallenge& c : challenges) offered += (offered.empty() ? "" : ", ") + c.name;
    LogLine("Proxy authentication: proxy " + ProxyName() + " asks for " +
            (offered.empty() ? std::string("nothing we know") : offered));
    // Each pass adds the tried scheme to excluded, so each scheme is tried at most once and the
    // loop ends after at most three passes.
    unsigned excluded = 0;
    while (const ProxyChallenge* challenge = StrongestChallenge(challenges, excluded)) {
        excluded |= Bit(challenge->scheme);
        // For example, if the proxy offers Negotiate and Basic and Negotiate has no credentials,
        // the Basic credentials from the credential manager are tried next.
        std::string answer = challenge->scheme == ProxyAuthScheme::Basic ? BasicFromCredentialManager()
                                                                         : StartSspi(*challenge);
        if (!answer.empty()) {
            LogLine("Proxy authentication: answering " + ProxyName() + " with " + challenge->name);
            return answer;
        }
    }
    return Refuse("no usable credentials for proxy " + ProxyName());
}

std::string ProxyAuthenticator::StartSspi(const ProxyChallenge& challenge) {
    scheme_ = challenge.scheme;
    schemeName_ = challenge.name;
    legs_ = 0;
    // Dropping any old context makes NextLeg treat this call as the first leg.
    context_.reset();
    TimeStamp expiry{};
    // No identity given: the logged-on user's own credentials.
    const SECURITY_STATUS status =
        ::AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(PackageOf(scheme_)), SECPKG_CRED_OUTBOUND,
                                    nullptr, nullptr, nullptr, nullptr, credentials_.put(), &expiry);
    if (status != SEC_E_OK) {
        LogLine("Proxy authentication: " + challenge.name + " is not available (AcquireCredentialsHandle " +
                StatusText(status) + ")");
        return std::string();
    }
    // The handle is treated as held only after the acquisition succeeds.
    credentials_.mark_valid();
    // The first leg takes no input token.
    std::string answer = NextLeg(nullptr);
    // On failure phase_ stays Fresh and the credentials are released, so Answer's loop can go on
    // to the next scheme.
    if (answer.empty()) credentials_.reset();
    return answer;
}

std::string ProxyAuthenticator::ContinueSspi(const std::vector<ProxyChallenge>& challenges, bool sameConnection) {
    const ProxyChallenge* mine = nullptr;
    for (const ProxyChallenge& c : challenges) {
        // If several challenges carry our scheme, the last one is used.
        if (c.scheme == scheme_) mine = &c;
    }
    // A repeated 407 without a token for our scheme means the proxy rejected the handshake.
    if (!mine || mine->token.empty()) {
        return Refuse("proxy " + ProxyName() + " refused the " + schemeName_ + " handshake");
    }
    // The next leg must go out on the connection that carried the previous one.
    if (!sameConnection) {
        return Refuse("proxy " + ProxyName() + " did not keep the connection of the " + schemeName_ +
                      " handshake");
    }
    std::vector<uint8_t> input;
    // Anything longer than 0xFFFF bytes is refused, which also keeps the size well inside
    // cbBuffer's unsigned long.
    if (!DecodeAuthToken(mine->token, input) || input.empty() || input.size() > 0xFFFF) {
        return Refuse("proxy " + ProxyName() + " sent a malformed " + schemeName_ + " token");
    }
    std::string answer = NextLeg(&input);
    // NextLeg may already have refused because of the leg limit; this check avoids a second Refuse
    // and log line.
    if (answer.empty() && phase_ != Phase::Refused) {
        return Refuse("the " + schemeName_ + " handshake with proxy " + ProxyName() + " failed");
    }
    return answer;
}

// One call of the handshake: the proxy's token in (none at the start), ours
// out as "Scheme token".
std::string ProxyAuthenticator::NextLeg(const std::vector<uint8_t>* input) {
    // legs_ counts every call, including the first, so the fifth call refuses.
    if (++legs_ > kMaxLegs) {
        Refuse("the " + schemeName_ + " handshake with proxy " + ProxyName() + " did not end");
        return std::string();
    }
    SecBuffer inBuffer{};
    // The input descriptor is always built but is passed only when there is a token.
    SecBufferDesc inDesc{SECBUFFER_VERSION, 1, &inBuffer};
    if (input) {
        inBuffer.BufferType = SECBUFFER_TOKEN;
        inBuffer.cbBuffer = static_cast<unsigned long>(input->size());
        inBuffer.pvBuffer = const_cast<uint8_t*>(input->data());
    }
    // ISC_REQ_ALLOCATE_MEMORY makes SSPI allocate pvBuffer; the token wrapper below frees it on
    // every return path.
    SecBuffer outBuffer{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &outBuffer};
    // The target name is "HTTP/" followed by the proxy host.
    std::wstring target = L"HTTP/" + Wide(proxyHost_);
    unsigned long attributes = 0;
    TimeStamp expiry{};
    // With no context yet, a null context goes in and the new one is received through put().
    const bool first = !context_;
    SECURITY_STATUS status = ::InitializeSecurityContextW(
        credentials_.get(), first ? nullptr : context_.get(), &target[0], ISC_REQ_ALLOCATE_MEMORY, 0,
        SECURITY_NATIVE_DREP, input ? &inDesc : nullptr, 0, first ? context_.put() : context_.get(), &outDesc,
        &attributes, &expiry);
    unique_context_buffer token(outBuffer.pvBuffer);
    const bool goesOn = status == SEC_I_CONTINUE_NEEDED || status == SEC_I_COMPLETE_AND_CONTINUE;
    const bool ends = status == SEC_E_OK || status == SEC_I_COMPLETE_NEEDED;
    // A new context counts as held only when the call did not fail.
    if (first && (goesOn || ends)) context_.mark_valid();
    // The two COMPLETE statuses require CompleteAuthToken on the output before it is sent.
    if ((status == SEC_I_COMPLETE_NEEDED || status == SEC_I_COMPLETE_AND_CONTINUE) &&
        ::CompleteAuthToken(context_.get(), &outDesc) != SEC_E_OK) {
        status = SEC_E_INTERNAL_ERROR;
    }
    // Any failure status or an empty output token gives no answer; phase_ is left unchanged, so
    // the caller decides between the next scheme and Refuse.
    if ((!goesOn && !ends) || status == SEC_E_INTERNAL_ERROR || !token || outBuffer.cbBuffer == 0) {
        LogLine("Proxy authentication: " + schemeName_ + " gave no answer for proxy " + ProxyName() +
                " (InitializeSecurityContext " + StatusText(status) + ")");
        context_.reset();
        return std::string();
    }
    // SEC_E_OK or SEC_I_COMPLETE_NEEDED means our token is the last one, so the next 407 is
    // refused.
    phase_ = goesOn ? Phase::Handshaking : Phase::Sent;
    return schemeName_ + " " +
           EncodeAuthToken(static_cast<const uint8_t*>(token.get()), outBuffer.cbBuffer);
}

std::string ProxyAuthenticator::BasicFromCredentialManager() {
    scheme_ = ProxyAuthScheme::Basic;
    schemeName_ = "Basic";
    for (const std::wstring& target : CredentialTargets(proxyHost_, proxyPort_)) {
        PCREDENTIALW found = nullptr;
        // A target that is absent or unreadable moves on to the next target.
        if (!::CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &found)) continue;
        // The wrapper releases the credential record on every path out of this iteration.
        unique_credential credential(found);
        const std::string where = "the credential manager's \"" + Utf16ToUtf8(target) + "\"";
        // The password is kept as UTF-16, as the credential manager stores
        // the passwords it is given.
        if (!found->UserName || !*found->UserName || found->CredentialBlobSize % 2 != 0) {
            LogLine("Proxy authentication: " + where + " holds no user name and password");
            continue;
        }
        std::string user = Utf16ToUtf8(std::wstring(found->UserName));
        // CredentialBlobSize is in bytes, so it is halved to count UTF-16 units; an odd size was
        // rejected above.
        std::wstring widePassword(reinterpret_cast<const wchar_t*>(found->CredentialBlob),
                                  found->CredentialBlobSize / 2);
        std::string password = Utf16ToUtf8(widePassword);
        // The wide copy is scrubbed as soon as the UTF-8 copy exists.
        Scrub(widePassword);
        if (user.find(':') != std::string::npos) {
            // Basic cannot carry it: the proxy would split the pair elsewhere.
            LogLine("Proxy authentication: the user name in " + where + " holds a colon");
            Scrub(password);
            continue;
        }
        std::string answer = BasicAuthorization(user, password);
        Scrub(password);
        LogLine("Proxy authentication: Basic credentials for proxy " + ProxyName() + " from " + where);
        // Basic is a single leg, so another 407 ends in Refused.
        phase_ = Phase::Sent;
        return answer;
    }
    LogLine("Proxy authentication: the credential manager holds no credentials for proxy " + ProxyName());
    return std::string();
}
