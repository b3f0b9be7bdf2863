// What a proxy asks for in its 407 answer ("Proxy-Authenticate"), and the
// texts of our answers ("Proxy-Authorization").
//
// Platform-free: takes the header values as sent; the SSPI and credential
// manager side lives in proxy_auth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Challenges read from one 407 answer at most; the rest is ignored.
constexpr size_t kMaxProxyChallenges = 16;
// Parameters kept of one challenge at most.
constexpr size_t kMaxChallengeParams = 16;
// Longest token (an SSPI blob in Base64) taken from a challenge.
constexpr size_t kMaxChallengeToken = 48 * 1024;

// A 407 whose body is longer is not read past to keep its connection: a new
// connection carries our answer instead.
constexpr int64_t kMaxChallengeBody = 64 * 1024;

// The schemes the client answers, strongest first; Other is any other.
enum class ProxyAuthScheme { Negotiate, Ntlm, Basic, Other };

struct ProxyChallenge {
    ProxyAuthScheme scheme = ProxyAuthScheme::Other;
    std::string name;    // the scheme as sent
    std::string token;   // token68 ("Negotiate <token>"), empty when none
    std::string realm;   // the "realm" parameter, empty when none
};

// Adds the challenges of one Proxy-Authenticate value (one or several,
// separated by commas) to out, up to kMaxProxyChallenges in all. Returns
// false when the value is malformed; the challenges before the fault are
// kept.
bool ParseProxyAuthenticate(const std::string& value, std::vector<ProxyChallenge>& out);

// The challenge of the strongest scheme the client answers among those
// not excluded (a bit per ProxyAuthScheme: 1u << int(scheme)); null when none.
const ProxyChallenge* StrongestChallenge(const std::vector<ProxyChallenge>& challenges,
                                         unsigned excluded = 0);

// "Basic " and the Base64 of user ":" password (UTF-8, RFC 7617).
std::string BasicAuthorization(const std::string& user, const std::string& password);

// Padded standard Base64, as SSPI tokens travel in "Negotiate <token>".
std::string EncodeAuthToken(const uint8_t* bytes, size_t length);
// Reads a token back; false for a character outside the alphabet, padding
// anywhere but at the end, or a length that padding does not complete.
bool DecodeAuthToken(const std::string& token, std::vector<uint8_t>& out);
