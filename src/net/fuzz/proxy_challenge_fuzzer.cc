// Fuzz target: the Proxy-Authenticate values of a 407, and the tokens in
// them read back as Base64.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/proxy_challenge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192)
        return 0;
    const std::string value(reinterpret_cast<const char*>(data), size);
    std::vector<ProxyChallenge> challenges;
    ParseProxyAuthenticate(value, challenges);
    if (challenges.size() > kMaxProxyChallenges)
        __builtin_trap();
    for (const ProxyChallenge& c : challenges) {
        if (c.name.empty() || c.token.size() > kMaxChallengeToken)
            __builtin_trap();
        std::vector<uint8_t> bytes;
        // What decodes must encode back to a token that decodes alike.
        if (DecodeAuthToken(c.token, bytes)) {
            std::vector<uint8_t> again;
            if (!DecodeAuthToken(EncodeAuthToken(bytes.data(), bytes.size()), again) || again != bytes)
                __builtin_trap();
        }
    }
    StrongestChallenge(challenges);
    return 0;
}
