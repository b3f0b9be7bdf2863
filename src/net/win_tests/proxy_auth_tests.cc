// Proxy authentication of the HTTP stream: Basic from the credential
// manager, Negotiate and NTLM through SSPI as far as the system's SSPI
// goes, against scripted proxies; and, when tinyproxy_test.sh names one in
// VEL_TEST_AUTH_PROXY, against tinyproxy with BasicAuth.
#include "scripted_server.h"
#include "stored_credential.h"
#include "stream_reading.h"

#include "frame/text_convert.h"
#include "frame/win_tests/test_support.h"
#include "net/http_error.h"
#include "net/http_stream.h"
#include "net/proxy_auth.h"
#include "net/proxy_challenge.h"
#include "net/sspi_handles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using nettest::HttpResponse;
using testing_support::LogCapture;
using nettest::OkWithLength;
using nettest::ReadAll;
using nettest::Script;
using nettest::ScriptedServer;
using nettest::StoredCredential;

constexpr uint32_t kTestTimeoutMs = 10000;

std::wstring Target(uint16_t port) {
    return L"127.0.0.1:" + std::to_wstring(port);
}

// The outcome of one fetch: the body, or the HTTP status it failed with (-1
// for any other failure).
struct Outcome {
    std::string body;
    int32_t failedWith = 0;
    std::string message;
};

Outcome Fetch(const std::string& url, const std::string& proxy, uint16_t proxyPort) {
    Outcome outcome;
    try {
        CHTTPStream stream;
        if (!stream.Open(url, proxy, proxyPort, false, kTestTimeoutMs)) throw std::runtime_error("refused");
        outcome.body = ReadAll(stream, 4096);
    } catch (const CHTTPError& e) {
        outcome.failedWith = e.code();
        outcome.message = e.what();
    } catch (const std::exception& e) {
        outcome.failedWith = -1;
        outcome.message = e.what();
    }
    return outcome;
}

std::string HeaderOf(const std::string& head, const std::string& name) {
    const size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return std::string();
    const size_t begin = at + name.size() + 4;
    return head.substr(begin, head.find("\r\n", begin) - begin);
}

std::string ProxyRefusal(const std::string& challenges, const std::string& more = {}) {
    return HttpResponse("HTTP/1.1 407 Proxy Authentication Required",
                        challenges + more + "Content-Length: 6\r\n", "denied");
}

// "Basic " with user:password in Base64, as the proxy expects it.
const char kGoodBasic[] = "Basic dXNlcjpwYXNz";  // user:pass

// A proxy that wants Basic user:pass (and, once it has it, serves a body);
// a wrong or missing answer gets 407 again.
ScriptedServer::Answer BasicProxy(const std::string& body) {
    return [body](const std::string& head, int) {
        if (HeaderOf(head, "Proxy-Authorization") == kGoodBasic) return Script().Send(OkWithLength(body));
        return Script().Send(ProxyRefusal("Proxy-Authenticate: Basic realm=\"test\"\r\n")).Close();
    };
}

TEST(ProxyAuthTest, BasicFromTheCredentialManagerUnderEitherTargetName) {
    ScriptedServer proxy;
    proxy.RouteAnswer("/x", BasicProxy("hello"));
    const uint16_t port = proxy.Port();
    // "host:port" is looked for first, then "host".
    const std::wstring names[] = {Target(port), L"127.0.0.1"};
    EXPECT_EQ(ProxyAuthenticator::CredentialTargets("127.0.0.1", port), std::vector<std::wstring>(names, names + 2));
    EXPECT_EQ(ProxyAuthenticator::CredentialTargets("::1", port)[0], L"[::1]:" + std::to_wstring(port));
    for (const std::wstring& name : names) {
        SCOPED_TRACE(ToNarrow(name));
        const size_t before = proxy.Requests().size();
        LogCapture log;
        Outcome outcome;
        {
            StoredCredential credential(name, L"user", L"pass");
            outcome = Fetch("http://origin.invalid/x", "127.0.0.1", port);
        }
        EXPECT_EQ(outcome.failedWith, 0) << outcome.message;
        EXPECT_EQ(outcome.body, "hello");
        const std::vector<std::string> requests = proxy.Requests();
        ASSERT_EQ(requests.size(), before + 2);
        // Nothing is sent before the proxy asks.
        EXPECT_EQ(HeaderOf(requests[before], "Proxy-Authorization"), "");
        EXPECT_EQ(HeaderOf(requests[before + 1], "Proxy-Authorization"), kGoodBasic);
        // The log says what happened, never the secret.
        const std::string text = log.Text();
        EXPECT_NE(text.find("Basic credentials for proxy 127.0.0.1:" + std::to_string(port)), std::string::npos)
            << text;
        EXPECT_EQ(text.find("dXNlcjpwYXNz"), std::string::npos);
        EXPECT_EQ(text.find("pass\r"), std::string::npos);
    }
}

TEST(ProxyAuthTest, RefusedOrMissingCredentialsEndInOne407) {
    ScriptedServer proxy;
    proxy.RouteAnswer("/x", BasicProxy("hello"));
    const uint16_t port = proxy.Port();
    struct Case {
        const char* name;
        const wchar_t* password;  // null: nothing stored
        size_t requests;
        const char* logged;
    } cases[] = {
        {"wrong password", L"wrong", 2, "refused our credentials (Basic); the proxy's 407 stands"},
        {"nothing stored", nullptr, 1, "no usable credentials for proxy 127.0.0.1:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = proxy.Requests().size();
        LogCapture log;
        std::unique_ptr<StoredCredential> credential;
        if (c.password) credential.reset(new StoredCredential(Target(port), L"user", c.password));
        const Outcome outcome = Fetch("http://origin.invalid/x", "127.0.0.1", port);
        EXPECT_EQ(outcome.failedWith, 407);
        EXPECT_EQ(outcome.message, "HTTP Error: Proxy Authentication Required (407)");
        EXPECT_EQ(proxy.Requests().size(), before + c.requests);
        EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
    }
}

TEST(ProxyAuthTest, ARedirectStartsWithoutCredentialsUntilTheProxyAsks) {
    ScriptedServer proxy;
    proxy.RouteAnswer("/r", [](const std::string& head, int) {
        if (HeaderOf(head, "Proxy-Authorization") == kGoodBasic)
            return Script().Send(nettest::Redirect(302, "http://elsewhere.invalid/x"));
        return Script().Send(ProxyRefusal("Proxy-Authenticate: Basic realm=\"test\"\r\n")).Close();
    });
    proxy.RouteAnswer("/x", BasicProxy("after the redirect"));
    StoredCredential credential(Target(proxy.Port()), L"user", L"pass");
    const Outcome outcome = Fetch("http://origin.invalid/r", "127.0.0.1", proxy.Port());
    EXPECT_EQ(outcome.failedWith, 0) << outcome.message;
    EXPECT_EQ(outcome.body, "after the redirect");
    const std::vector<std::string> requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 4u);
    const char* expected[] = {"", kGoodBasic, "", kGoodBasic};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(HeaderOf(requests[i], "Proxy-Authorization"), expected[i]) << i;
}

// The tunnel's CONNECT is answered on the connection when the proxy keeps
// it (its 407 read past by its length), else on a new one. The proxy
// closes where the TLS handshake would begin: only its requests count.
TEST(ProxyAuthTest, TunnelAnswersOnTheConnectionTheProxyKeeps) {
    for (const bool keeps : {true, false}) {
        SCOPED_TRACE(keeps ? "kept" : "closed");
        ScriptedServer proxy;
        proxy.RouteAnswer("origin.invalid:443", [keeps](const std::string& head, int) {
            if (HeaderOf(head, "Proxy-Authorization") == kGoodBasic)
                return Script().Send("HTTP/1.1 200 Connection established\r\n\r\n").Close();
            Script refusal;
            refusal.Send(ProxyRefusal("Proxy-Authenticate: Basic realm=\"t\"\r\n",
                                      keeps ? "" : "Connection: close\r\n"));
            return keeps ? refusal.Again() : refusal.Close();
        });
        StoredCredential credential(Target(proxy.Port()), L"user", L"pass");
        const Outcome outcome = Fetch("https://origin.invalid/x", "127.0.0.1", proxy.Port());
        EXPECT_NE(outcome.failedWith, 0);
        EXPECT_NE(outcome.failedWith, 407) << outcome.message;
        const std::vector<std::string> requests = proxy.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].compare(0, 27, "CONNECT origin.invalid:443 "), 0) << requests[0];
        EXPECT_EQ(HeaderOf(requests[0], "Proxy-Authorization"), "");
        EXPECT_EQ(HeaderOf(requests[1], "Proxy-Authorization"), kGoodBasic);
        EXPECT_EQ(proxy.Connections(), keeps ? 1 : 2);
    }
}

TEST(ProxyAuthTest, OnlyAProxyThatAskedGetsCredentials) {
    // Credentials are stored for the server, which is no proxy of ours: its
    // 401, and even a 407 from it, are failures, answered with nothing.
    ScriptedServer origin;
    StoredCredential credential(Target(origin.Port()), L"user", L"pass");
    StoredCredential byHost(L"127.0.0.1", L"user", L"pass");
    origin.Route("/401", Script().Send(HttpResponse("HTTP/1.1 401 Unauthorized",
                                                    "WWW-Authenticate: Basic realm=\"o\"\r\n"
                                                    "Proxy-Authenticate: Basic realm=\"o\"\r\nContent-Length: 0\r\n",
                                                    "")));
    origin.Route("/407", Script().Send(ProxyRefusal("Proxy-Authenticate: Basic realm=\"o\"\r\n")));
    for (const char* path : {"/401", "/407"}) {
        SCOPED_TRACE(path);
        const Outcome outcome = Fetch(origin.Url(path), "", 0);
        EXPECT_EQ(outcome.failedWith, std::string(path) == "/401" ? 401 : 407) << outcome.message;
    }
    // The origin's 401 behind a proxy that asked nothing is no proxy's
    // question either.
    ScriptedServer proxy;
    proxy.Route("/401", Script().Send(HttpResponse("HTTP/1.1 401 Unauthorized",
                                                   "WWW-Authenticate: Basic realm=\"o\"\r\nContent-Length: 0\r\n", "")));
    StoredCredential forProxy(Target(proxy.Port()), L"user", L"pass");
    EXPECT_EQ(Fetch("http://origin.invalid/401", "127.0.0.1", proxy.Port()).failedWith, 401);
    std::vector<std::string> requests = origin.Requests();
    for (const std::string& r : proxy.Requests()) requests.push_back(r);
    EXPECT_EQ(requests.size(), 3u);
    for (const std::string& head : requests) {
        EXPECT_EQ(head.find("Authorization"), std::string::npos) << head;
    }
}

// What this system's SSPI can do for a package: a first token with the
// logged-on user's credentials, or the status that stops it.
SECURITY_STATUS ProbeSspi(const wchar_t* package) {
    unique_cred_handle credentials;
    TimeStamp expiry{};
    SECURITY_STATUS status = ::AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(package),
                                                         SECPKG_CRED_OUTBOUND, nullptr, nullptr, nullptr,
                                                         nullptr, credentials.put(), &expiry);
    if (status != SEC_E_OK) return status;
    credentials.mark_valid();
    unique_ctxt_handle context;
    SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out};
    unsigned long attributes = 0;
    wchar_t target[] = L"HTTP/127.0.0.1";
    status = ::InitializeSecurityContextW(credentials.get(), nullptr, target, ISC_REQ_ALLOCATE_MEMORY, 0,
                                          SECURITY_NATIVE_DREP, nullptr, 0, context.put(), &outDesc,
                                          &attributes, &expiry);
    unique_context_buffer token(out.pvBuffer);
    if (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED) context.mark_valid();
    return status;
}

TEST(ProxyAuthTest, NtlmHandshakeKeepsItsConnectionOrFallsBackToBasic) {
    // The proxy offers NTLM and Basic. With a working NTLM the first leg
    // goes on a new connection that the proxy keeps; the proxy's challenge
    // is no real one, so the second leg fails in SSPI and ends the transfer
    // with one 407. Without NTLM (Wine without winbind's ntlm_auth) the
    // client falls back to Basic from the credential manager.
    const SECURITY_STATUS ntlm = ProbeSspi(L"NTLM");
    std::printf("SSPI here: NTLM 0x%08lX, Negotiate 0x%08lX\n", static_cast<unsigned long>(ntlm),
                static_cast<unsigned long>(ProbeSspi(L"Negotiate")));
    ScriptedServer proxy;
    proxy.RouteAnswer("/x", [](const std::string& head, int) {
        const std::string answer = HeaderOf(head, "Proxy-Authorization");
        if (answer == kGoodBasic) return Script().Send(OkWithLength("basic"));
        if (answer.compare(0, 5, "NTLM ") == 0) {
            // A challenge that says nothing true: type 2, too short to use.
            return Script()
                .Send(ProxyRefusal("Proxy-Authenticate: NTLM TlRMTVNTUAACAAAAAAAAAAAAAAA=\r\n"))
                .Again();
        }
        return Script()
            .Send(ProxyRefusal("Proxy-Authenticate: NTLM\r\nProxy-Authenticate: Basic realm=\"b\"\r\n",
                               "Connection: close\r\n"))
            .Close();
    });
    StoredCredential credential(Target(proxy.Port()), L"user", L"pass");
    LogCapture log;
    const Outcome outcome = Fetch("http://origin.invalid/x", "127.0.0.1", proxy.Port());
    const std::vector<std::string> requests = proxy.Requests();
    ASSERT_GE(requests.size(), 2u);
    const std::string first = HeaderOf(requests[1], "Proxy-Authorization");
    if (ntlm != SEC_I_CONTINUE_NEEDED && ntlm != SEC_E_OK) {
        std::printf("NTLM is not available here: the Basic fallback is shown\n");
        EXPECT_EQ(outcome.failedWith, 0) << outcome.message;
        EXPECT_EQ(outcome.body, "basic");
        EXPECT_EQ(requests.size(), 2u);
        EXPECT_EQ(first, kGoodBasic);
        EXPECT_NE(log.Text().find("NTLM is not available"), std::string::npos) << log.Text();
        return;
    }
    // The first leg asked the proxy to keep its connection, and carried an
    // NTLM negotiate message.
    ASSERT_EQ(first.compare(0, 5, "NTLM "), 0) << first;
    EXPECT_EQ(HeaderOf(requests[1], "Connection"), "keep-alive");
    std::vector<uint8_t> message;
    ASSERT_TRUE(DecodeAuthToken(first.substr(5), message));
    ASSERT_GE(message.size(), 12u);
    EXPECT_EQ(std::string(message.begin(), message.begin() + 8), std::string("NTLMSSP\0", 8));
    EXPECT_EQ(message[8], 1);
    EXPECT_EQ(outcome.failedWith, 407);
    EXPECT_LE(requests.size(), 3u);
    EXPECT_EQ(proxy.Connections(), 2);
}

TEST(ProxyAuthTest, AHandshakeThatNeverEndsEndsInOne407) {
    // Whatever the client sends, the proxy asks again with a token of its
    // own, on the same connection: the handshake ends within its legs, or
    // at once where SSPI cannot start it.
    ScriptedServer proxy;
    proxy.RouteAnswer("/x", [](const std::string& head, int) {
        const std::string challenges =
            HeaderOf(head, "Proxy-Authorization").empty()
                ? "Proxy-Authenticate: Negotiate\r\nProxy-Authenticate: NTLM\r\n"
                : "Proxy-Authenticate: Negotiate TlRMTVNTUAACAAAAAAAAAAAAAAA=\r\n"
                  "Proxy-Authenticate: NTLM TlRMTVNTUAACAAAAAAAAAAAAAAA=\r\n";
        return Script().Send(ProxyRefusal(challenges)).Again();
    });
    LogCapture log;
    const Outcome outcome = Fetch("http://origin.invalid/x", "127.0.0.1", proxy.Port());
    EXPECT_EQ(outcome.failedWith, 407) << outcome.message;
    EXPECT_LE(proxy.Requests().size(), static_cast<size_t>(ProxyAuthenticator::kMaxLegs + 1));
    EXPECT_NE(log.Text().find("the proxy's 407 stands"), std::string::npos) << log.Text();
}

// tinyproxy with "BasicAuth user pass", started by tinyproxy_test.sh.
TEST(ProxyAuthTest, TinyproxyBasicAuth) {
    const char* proxy = std::getenv("VEL_TEST_AUTH_PROXY");
    if (!proxy || !*proxy) GTEST_SKIP() << "VEL_TEST_AUTH_PROXY not set";
    const std::string address(proxy);
    const std::string host = address.substr(0, address.find(':'));
    const uint16_t port = static_cast<uint16_t>(std::atoi(address.c_str() + address.find(':') + 1));
    ScriptedServer origin;
    origin.Route("/x", Script().Send(OkWithLength("through tinyproxy")));

    EXPECT_EQ(Fetch(origin.Url("/x"), host, port).failedWith, 407);
    {
        // tinyproxy 1.11 refuses wrong credentials with 401 rather than
        // 407; either way the transfer ends there, unanswered.
        StoredCredential credential(Target(port), L"user", L"wrong");
        const int32_t refused = Fetch(origin.Url("/x"), host, port).failedWith;
        EXPECT_TRUE(refused == 401 || refused == 407) << refused;
    }
    EXPECT_EQ(origin.Requests().size(), 0u);
    StoredCredential credential(Target(port), L"user", L"pass");
    const Outcome outcome = Fetch(origin.Url("/x"), host, port);
    EXPECT_EQ(outcome.failedWith, 0) << outcome.message;
    EXPECT_EQ(outcome.body, "through tinyproxy");
    // The credentials stopped at the proxy.
    ASSERT_EQ(origin.Requests().size(), 1u);
    EXPECT_EQ(origin.Requests()[0].find("Authorization"), std::string::npos);
}

}  // namespace
