/*
 * Tests the proxy authentication helpers. ParseProxyAuthenticate splits a Proxy-Authenticate value
 * into challenges, StrongestChallenge picks one of them under a mask of schemes to skip, and
 * BasicAuthorization, EncodeAuthToken and DecodeAuthToken build and read credential text. A parsed
 * challenge carries a scheme enum, the scheme name as written, one token for token-style schemes,
 * and the realm parameter. A malformed value fails the parse but keeps the challenges read before
 * the fault, and both the challenge count and the token length are bounded.
 */
#include "net/proxy_challenge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Scheme = ProxyAuthScheme;

// One expected challenge; an empty string means the field is expected to be empty.
struct Expected {
    Scheme scheme;
    const char* name;
    const char* token;
    const char* realm;
};

// Scheme names match in any case, while name keeps the text as written. Parameters other than
// realm are read and dropped. A quoted realm loses its quotes and backslash escapes, and empty
// list elements between commas are skipped.
TEST(ParseProxyAuthenticate, ChallengesOfOneValue) {
    struct Case {
        const char* value;
        std::vector<Expected> challenges;
    } cases[] = {
        {"Negotiate", {{Scheme::Negotiate, "Negotiate", "", ""}}},
        {"NTLM TlRMTVNTUAACAAAADAAMADAAAAA1goniQ==",
         {{Scheme::Ntlm, "NTLM", "TlRMTVNTUAACAAAADAAMADAAAAA1goniQ==", ""}}},
        {"Basic realm=\"Company proxy\"", {{Scheme::Basic, "Basic", "", "Company proxy"}}},
        {"basic Realm=plain, charset=\"UTF-8\"", {{Scheme::Basic, "basic", "", "plain"}}},
        {"Basic realm=\"a, b \\\"q\\\"\"", {{Scheme::Basic, "Basic", "", "a, b \"q\""}}},
        {"Negotiate, NTLM, Basic realm=\"x\"",
         {{Scheme::Negotiate, "Negotiate", "", ""}, {Scheme::Ntlm, "NTLM", "", ""},
          {Scheme::Basic, "Basic", "", "x"}}},
        {"Digest realm=\"d\", nonce=\"abc\", qop=\"auth\", Basic realm=\"b\"",
         {{Scheme::Other, "Digest", "", "d"}, {Scheme::Basic, "Basic", "", "b"}}},
        {"  ,Basic   realm = \"sp\" , , NTLM  ",
         {{Scheme::Basic, "Basic", "", "sp"}, {Scheme::Ntlm, "NTLM", "", ""}}},
        {"Negotiate abc=, NTLM", {{Scheme::Negotiate, "Negotiate", "abc=", ""}, {Scheme::Ntlm, "NTLM", "", ""}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::vector<ProxyChallenge> out;
        EXPECT_TRUE(ParseProxyAuthenticate(c.value, out));
        // The ASSERT stops this case before the loop could index past a short output.
        ASSERT_EQ(out.size(), c.challenges.size());
        // Fields are compared by position, so the challenges must come out in header order.
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].scheme, c.challenges[i].scheme);
            EXPECT_EQ(out[i].name, c.challenges[i].name);
            EXPECT_EQ(out[i].token, c.challenges[i].token);
            EXPECT_EQ(out[i].realm, c.challenges[i].realm);
        }
    }
}

TEST(ParseProxyAuthenticate, MalformedValuesKeepWhatCameBefore) {
    struct Case {
        const char* value;
        size_t kept;
    } cases[] = {
        {"=x", 0},
        {"Basic realm=\"open", 0},                  // no closing quote
        {"Basic a=b=c", 0},                         // a value with junk after it
        {"Basic realm=\"a\" nonce=\"b\"", 0},       // parameters without a comma
        {"NTLM abc def", 0},                        // two tokens
        {"Basic realm=\"a\x01\"", 0},               // control character in a quoted value
        {"NTLM, Basic realm=\"a\" junk", 1},
        {"Negotiate\x7f", 0},
    };
    // kept counts the challenges completed before the fault; in the NTLM, Basic case, NTLM
    // survives even though Basic's trailing junk fails the value.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::vector<ProxyChallenge> out;
        EXPECT_FALSE(ParseProxyAuthenticate(c.value, out));
        EXPECT_EQ(out.size(), c.kept);
    }
    // A long token within the limit is kept, one beyond it refused.
    std::vector<ProxyChallenge> out;
    EXPECT_TRUE(ParseProxyAuthenticate("NTLM " + std::string(kMaxChallengeToken, 'A'), out));
    EXPECT_FALSE(ParseProxyAuthenticate("NTLM " + std::string(kMaxChallengeToken + 1, 'A'), out));
    // Many challenges: the first ones are kept, the value still reads.
    std::string many;
    // Forty bare Basic challenges must exceed kMaxProxyChallenges for the check below to hold. The
    // trailing comma leaves an empty element, which is skipped like those in the spacing case.
    for (int i = 0; i < 40; ++i) many += "Basic, ";
    // The output still holds what the two token calls left, so it is cleared before the count
    // check.
    out.clear();
    EXPECT_TRUE(ParseProxyAuthenticate(many, out));
    EXPECT_EQ(out.size(), kMaxProxyChallenges);
}

TEST(StrongestChallenge, NegotiateThenNtlmThenBasic) {
    std::vector<ProxyChallenge> challenges;
    ASSERT_TRUE(ParseProxyAuthenticate("Basic realm=x, Digest nonce=1, NTLM, Negotiate", challenges));
    // Each scheme has one mask bit, at the position of its enum value, and a set bit rules that
    // scheme out.
    const unsigned negotiate = 1u << static_cast<unsigned>(Scheme::Negotiate);
    const unsigned ntlm = 1u << static_cast<unsigned>(Scheme::Ntlm);
    const unsigned basic = 1u << static_cast<unsigned>(Scheme::Basic);
    // Negotiate wins even though Basic comes first in the header, so the choice follows the
    // ranking, not the order.
    EXPECT_EQ(StrongestChallenge(challenges)->scheme, Scheme::Negotiate);
    EXPECT_EQ(StrongestChallenge(challenges, negotiate)->scheme, Scheme::Ntlm);
    EXPECT_EQ(StrongestChallenge(challenges, negotiate | ntlm)->scheme, Scheme::Basic);
    // Digest parses as Scheme::Other and is not chosen, so with the three known schemes masked out
    // the result is nullptr.
    EXPECT_EQ(StrongestChallenge(challenges, negotiate | ntlm | basic), nullptr);
    challenges.clear();
    ASSERT_TRUE(ParseProxyAuthenticate("Digest nonce=1", challenges));
    EXPECT_EQ(StrongestChallenge(challenges), nullptr);
}

// BasicAuthorization takes the password's bytes as given, including non-ASCII UTF-8, and still
// yields a token when both user and password are empty.
TEST(AuthTokens, BasicAndBase64BothWays) {
    // RFC 7617's example.
    EXPECT_EQ(BasicAuthorization("Aladdin", "open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    EXPECT_EQ(BasicAuthorization("test", "123\xc2\xa3"), "Basic dGVzdDoxMjPCow==");
    EXPECT_EQ(BasicAuthorization("", ""), "Basic Og==");

    // The decoder accepts standard base64 with or without padding. It refuses the URL alphabet,
    // spaces, padding in the middle, too much padding, and a final group of one character.
    struct Case {
        const char* token;
        bool ok;
        std::string bytes;
    } cases[] = {
        {"", true, ""},
        {"TQ==", true, "M"},
        {"TWE=", true, "Ma"},
        {"TWFu", true, "Man"},
        {"TWFuTQ", true, "ManM"},   // unpadded is read too
        {"TQ=", false, ""},         // padding that does not complete a group
        {"T===", false, ""},
        {"TW=u", false, ""},        // padding inside
        {"TWF", true, "Ma"},
        {"T", false, ""},           // a lone character holds no byte
        {"TW-u", false, ""},        // URL alphabet
        {"TW u", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        std::vector<uint8_t> out;
        EXPECT_EQ(DecodeAuthToken(c.token, out), c.ok);
        if (c.ok) {
            EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes);
            // For every accepted case, re-encoding the decoded bytes must decode again; out is
            // overwritten with the same bytes.
            EXPECT_EQ(DecodeAuthToken(EncodeAuthToken(out.data(), out.size()), out), true);
        }
    }
}

}  // namespace
