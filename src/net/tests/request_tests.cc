/*
 * Tests PrepareRequest, which turns a URL, a user agent and an optional proxy into request text,
 * and WithProxyAuthorization, which adds a credential line to that text. A PreparedRequest holds
 * both forms of the GET: the origin-form directRequest and the absolute-form proxyRequest. It also
 * holds a CONNECT tunnelRequest for https and the origin host and port. When targetChosen is set,
 * it holds connectHost, connectPort and the chosen request text as well. With pre-resolving asked
 * for, the choice between proxy and direct is left open, but both texts are still built.
 */
#include "net/http_error.h"
#include "net/http_message.h"

#include <gtest/gtest.h>

namespace {

// Every GET built here ends with these two lines and the empty line; the CONNECT requests do not.
const char kTail[] = "Accept: */*\r\nConnection: close\r\n\r\n";

// The defaults give a direct request with no agent. EXPECT_TRUE records a failure but still
// returns r, so later checks run on whatever was filled in.
PreparedRequest Prepare(const std::string& url, const std::string& agent = "",
                        const std::string& proxyHost = "", uint32_t proxyPort = 0,
                        bool preResolve = false) {
    PreparedRequest r;
    EXPECT_TRUE(PrepareRequest(url, agent, proxyHost, proxyPort, preResolve, r)) << url;
    return r;
}

struct DirectCase {
    const char* url;
    const char* agent;
    std::string request;
    const char* host;
    uint32_t port;
};

// Spaces in the path become %20, and the query stays as written. Host keeps a port the URL gave,
// even the default 80, and omits it otherwise; originPort then falls back to 80.
TEST(PrepareRequest, DirectRequestBytes) {
    const DirectCase cases[] = {
        {"http://H:8080/a b?x=1", "",
         "GET /a%20b?x=1 HTTP/1.1\r\nHost: H:8080\r\nAccept: */*\r\nConnection: close\r\n\r\n",
         "H", 8080},
        {"http://example.com", "", std::string("GET / HTTP/1.1\r\nHost: example.com\r\n") + kTail,
         "example.com", 80},
        {"http://example.com:80/", "",
         std::string("GET / HTTP/1.1\r\nHost: example.com:80\r\n") + kTail, "example.com", 80},
        {"HtTp://h/news?channel=7&lastmsg=12", "",
         std::string("GET /news?channel=7&lastmsg=12 HTTP/1.1\r\nHost: h\r\n") + kTail, "h", 80},
        {"http://h/x", "Agent/1.0 (test)",
         std::string("GET /x HTTP/1.1\r\nHost: h\r\nUser-Agent: Agent/1.0 (test)\r\n") + kTail,
         "h", 80},
        // An IPv6 literal keeps its brackets in the Host line only.
        {"http://[::1]:8080/x", "", std::string("GET /x HTTP/1.1\r\nHost: [::1]:8080\r\n") + kTail,
         "::1", 8080},
        {"http://[fd00::2]/", "", std::string("GET / HTTP/1.1\r\nHost: [fd00::2]\r\n") + kTail,
         "fd00::2", 80},
    };
    for (const DirectCase& c : cases) {
        SCOPED_TRACE(c.url);
        const PreparedRequest r = Prepare(c.url, c.agent);
        EXPECT_EQ(r.directRequest, c.request);
        EXPECT_TRUE(r.targetChosen);
        EXPECT_EQ(r.request, c.request);
        EXPECT_EQ(r.originHost, c.host);
        EXPECT_EQ(r.originPort, c.port);
        // With no proxy the socket goes to the origin itself, and request is the direct text.
        EXPECT_EQ(r.connectHost, c.host);
        EXPECT_EQ(r.connectPort, c.port);
    }
}

// The absolute-form request line already names the host and port, so no Host line is sent, and the
// agent line follows the request line directly.
TEST(PrepareRequest, ProxyRequestCarriesTheWholeURLAndNoHostLine) {
    const PreparedRequest r = Prepare("http://H:8080/a b?x=1", "UA", "proxy.local", 3128, false);
    EXPECT_EQ(r.proxyRequest,
              "GET http://H:8080/a%20b?x=1 HTTP/1.1\r\nUser-Agent: UA\r\n"
              "Accept: */*\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(r.targetChosen);
    EXPECT_EQ(r.connectHost, "proxy.local");
    EXPECT_EQ(r.connectPort, 3128u);
    EXPECT_EQ(r.request, r.proxyRequest);
    // The origin is still known, for the direct text too.
    EXPECT_EQ(r.originHost, "H");
    EXPECT_EQ(r.originPort, 8080u);
}

TEST(PrepareRequest, PreResolvingProxyLeavesTheTargetOpen) {
    // With preResolve set, request stays empty and targetChosen false, yet both GET texts are
    // ready for whichever route is picked later.
    const PreparedRequest r = Prepare("http://h/x", "", "proxy.local", 0xFFFFFFFFu, true);
    EXPECT_FALSE(r.targetChosen);
    EXPECT_TRUE(r.request.empty());
    EXPECT_EQ(r.originHost, "h");
    EXPECT_EQ(r.originPort, 80u);
    EXPECT_EQ(r.proxyRequest, std::string("GET http://h/x HTTP/1.1\r\n") + kTail);
    EXPECT_EQ(r.directRequest, std::string("GET /x HTTP/1.1\r\nHost: h\r\n") + kTail);

    // -1 stands for 8080.
    const PreparedRequest p = Prepare("http://h/x", "", "proxy.local", 0xFFFFFFFFu, false);
    EXPECT_EQ(p.connectPort, kDefaultProxyPort);
}

TEST(PrepareRequest, LongURLHasNoLengthLimit) {
    const std::string path = "/" + std::string(20000, 'a');
    const PreparedRequest r = Prepare("http://h" + path, std::string(3000, 'u'), "p", 8080, false);
    EXPECT_EQ(r.proxyRequest, "GET http://h" + path + " HTTP/1.1\r\nUser-Agent: " +
                                  std::string(3000, 'u') + "\r\n" + kTail);
    // Neither the 20000-character path nor the 3000-character agent is cut; the substr check only
    // confirms that the direct text starts with the whole path.
    EXPECT_EQ(r.directRequest.substr(0, path.size() + 4), "GET " + path);
}

TEST(PrepareRequest, HttpsDirectAndThroughATunnel) {
    struct Case {
        const char* url;
        const char* proxy;
        const char* host;
        uint32_t port;       // where the socket connects
        const char* tunnel;  // CONNECT line's target
    };
    const Case cases[] = {
        {"https://h/x", "", "h", 443, "h:443"},
        {"HTTPS://h:8443/x", "", "h", 8443, "h:8443"},
        {"https://h/x", "proxy.local", "proxy.local", 3128, "h:443"},
        {"https://[::1]:8443/x", "", "::1", 8443, "[::1]:8443"},
        {"https://[::1]/x", "::1", "::1", 3128, "[::1]:443"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const PreparedRequest r = Prepare(c.url, "UA", c.proxy, 3128, false);
        EXPECT_TRUE(r.secure);
        // Cases through the proxy expect the socket port 3128, so originPort is compared with 443
        // instead. The last case names ::1 as the proxy, the same as the origin, and still
        // tunnels.
        EXPECT_EQ(r.originPort, c.port == 3128 ? 443u : c.port);
        EXPECT_EQ(r.connectHost, c.host);
        EXPECT_EQ(r.connectPort, c.port);
        // Inside the tunnel the proxy request is the origin-form request.
        EXPECT_EQ(r.proxyRequest, r.directRequest);
        EXPECT_EQ(r.request, r.directRequest);
        EXPECT_EQ(r.directRequest.substr(0, 13), "GET /x HTTP/1");
        // The CONNECT target always carries the port, with brackets kept for IPv6; the agent line
        // follows Host, and no Accept or Connection line is added.
        EXPECT_EQ(r.tunnelRequest, std::string("CONNECT ") + c.tunnel + " HTTP/1.1\r\nHost: " +
                                       c.tunnel + "\r\nUser-Agent: UA\r\n\r\n");
    }
    // A plain http URL leaves secure false and tunnelRequest empty.
    EXPECT_FALSE(Prepare("http://h/x").secure);
    EXPECT_TRUE(Prepare("http://h/x").tunnelRequest.empty());
}

TEST(PrepareRequest, ExtraHeaderLinesGoIntoTheGetRequestsOnly) {
    const std::string range = "Range: bytes=100-\r\nIf-Range: \"v1\"\r\n";
    PreparedRequest r;
    // The extra text is a run of whole CRLF-ended header lines, placed after Host (or after the
    // request line when proxying) and before Accept; tunnelRequest gets none of it.
    ASSERT_TRUE(PrepareRequest("https://h/x", "", "p", 8080, false, r, range));
    EXPECT_EQ(r.directRequest, "GET /x HTTP/1.1\r\nHost: h\r\n" + range + kTail);
    EXPECT_EQ(r.tunnelRequest.find("Range"), std::string::npos);
    ASSERT_TRUE(PrepareRequest("http://h/x", "", "p", 8080, false, r, range));
    EXPECT_EQ(r.proxyRequest, "GET http://h/x HTTP/1.1\r\n" + range + kTail);

    // Each of these is refused: a line without its CRLF, a blank line that would end the headers
    // early, a bare LF, a bare CR, an empty line alone, and a control character.
    const char* refused[] = {"Range: bytes=1-", "Range: 1\r\n\r\n", "A: 1\nB: 2\r\n", "A: 1\r\rB\r\n",
                             "\r\n", "A: \x01\r\n"};
    for (const char* extra : refused) {
        SCOPED_TRACE(extra);
        EXPECT_FALSE(PrepareRequest("http://h/x", "", "", 0, false, r, extra));
    }
}

TEST(WithProxyAuthorization, AddsTheLineAndKeepsTheConnectionOnlyWhenAsked) {
    PreparedRequest r;
    ASSERT_TRUE(PrepareRequest("https://h/x", "", "p", 8080, false, r));
    // The Proxy-Authorization line goes just before the final empty line; this CONNECT has no
    // agent line because the agent was empty.
    EXPECT_EQ(WithProxyAuthorization(r.tunnelRequest, "Basic dTpw", false),
              "CONNECT h:443 HTTP/1.1\r\nHost: h:443\r\nProxy-Authorization: Basic dTpw\r\n\r\n");
    ASSERT_TRUE(PrepareRequest("http://h/x", "", "p", 8080, false, r));
    // Passing true rewrites Connection: close to keep-alive, so a multi-step scheme such as NTLM
    // can answer on the same connection.
    EXPECT_EQ(WithProxyAuthorization(r.proxyRequest, "NTLM TlRM", true),
              "GET http://h/x HTTP/1.1\r\nAccept: */*\r\nConnection: keep-alive\r\n"
              "Proxy-Authorization: NTLM TlRM\r\n\r\n");
    EXPECT_EQ(WithProxyAuthorization(r.proxyRequest, "Basic dTpw", false),
              "GET http://h/x HTTP/1.1\r\nAccept: */*\r\nConnection: close\r\n"
              "Proxy-Authorization: Basic dTpw\r\n\r\n");
    // A value that would add lines of its own, or no value, gives nothing.
    EXPECT_EQ(WithProxyAuthorization(r.proxyRequest, "Basic x\r\nX-Evil: 1", false), "");
    EXPECT_EQ(WithProxyAuthorization(r.proxyRequest, "", false), "");
}

TEST(PrepareRequest, RefusesWhatItCannotFetch) {
    struct Case {
        const char* url;
        const char* agent;
    };
    const Case cases[] = {
        {"ftp://h/x", ""},
        {"httpx://h/x", ""},
        {"http//h/x", ""},                  // malformed
        {"/relative/path", ""},
        {"http://h:port/", ""},
        {"http://h/x", "UA\r\nX-Injected: 1"},  // a line break in the agent
    };
    // Only http and https URLs with a decimal port are taken, and an agent holding a line break
    // fails the call, so the agent cannot add header lines of its own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        PreparedRequest r;
        EXPECT_FALSE(PrepareRequest(c.url, c.agent, "", 0, false, r));
    }
}

}  // namespace
