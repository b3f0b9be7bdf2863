// Answers a proxy's 407 for one exchange: Negotiate and NTLM through SSPI
// with the logged-on user's own credentials (the library never sees a
// password), Basic with a user name and password that the credential
// manager holds for that proxy.
//
// Credentials go only to the proxy of the exchange and only after it asked
// with 407; an origin's 401 is never answered. A proxy that asks again after
// the last leg of our answer gets no second try: the 407 stands, with a line
// in the diagnostic log saying why. Neither a password nor a token is ever
// written to the log.
#pragma once

#include "net/proxy_challenge.h"
#include "net/sspi_handles.h"

#include <cstdint>
#include <string>
#include <vector>

class ProxyAuthenticator {
public:
    // Legs of one Negotiate or NTLM handshake at most (NTLM needs two).
    static constexpr int kMaxLegs = 4;

    ProxyAuthenticator() = default;
    ProxyAuthenticator(const ProxyAuthenticator&) = delete;
    ProxyAuthenticator& operator=(const ProxyAuthenticator&) = delete;

    // A new exchange through proxyHost:proxyPort: nothing answered yet.
    void Reset(const std::string& proxyHost, uint32_t proxyPort);

    // The proxy answered 407 with these Proxy-Authenticate values.
    // sameConnection: the next request can go on the connection that
    // carried the 407. Returns the value of the Proxy-Authorization line for
    // the next request; empty when there is no (further) answer and the 407
    // stands.
    std::string Answer(const std::vector<std::string>& values, bool sameConnection);
    // The last answer is a leg of a handshake that is not finished: its
    // request must keep its connection, and the next leg must come on it.
    bool HandshakeGoesOn() const { return phase_ == Phase::Handshaking; }

    // The target names tried in the credential manager for a proxy, in
    // order: "host:port", then "host".
    static std::vector<std::wstring> CredentialTargets(const std::string& host, uint32_t port);

private:
    enum class Phase {
        Fresh,        // nothing sent: a 407 picks the strongest scheme we can answer
        Handshaking,  // a Negotiate or NTLM leg went out; then Handshaking again or Sent
        Sent,         // the last leg went out: another 407 ends in Refused
        Refused,      // no (further) answer; the 407 stands
    };

    std::string StartSspi(const ProxyChallenge& challenge);
    std::string ContinueSspi(const std::vector<ProxyChallenge>& challenges, bool sameConnection);
    std::string NextLeg(const std::vector<uint8_t>* input);
    std::string BasicFromCredentialManager();
    std::string Refuse(const std::string& why);
    std::string ProxyName() const;

    Phase phase_ = Phase::Fresh;
    std::string proxyHost_;
    uint32_t proxyPort_ = 0;
    ProxyAuthScheme scheme_ = ProxyAuthScheme::Other;
    std::string schemeName_;  // as the proxy spelled it, for our answer
    int legs_ = 0;
    unique_cred_handle credentials_;
    unique_ctxt_handle context_;
};
