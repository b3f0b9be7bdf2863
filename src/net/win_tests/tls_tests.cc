// https against the loopback TLS servers that tls_test.sh starts
// (tls_test_server.py): certificate checks and their log texts, the bounded
// handshake, broken records, redirects between http and https, proxy
// tunnels, and the download object with an installation's pinned
// certificate file. Without those servers (VEL_TEST_TLS unset) the tests
// are skipped.
#include "download_api.h"
#include "stored_credential.h"
#include "stream_reading.h"

#include "frame/diagnostic_log.h"
#include "frame/text_convert.h"
#include "frame/win_tests/test_support.h"
#include "net/http_error.h"
#include "net/http_stream.h"
#include "net/pem_certificates.h"
#include "net/socket_error.h"
#include "net/tls_error.h"
#include "net/tls_trust.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <typeinfo>

namespace {

using nettest::BetweenReads;
using testing_support::LogCapture;
using nettest::ReadAll;
using nettest::ReadSomeAll;

using testing_support::ReadWholeFile;
using testing_support::TempDir;
using testing_support::TempRegKey;
using testing_support::WriteWholeFile;

// The time-out in milliseconds passed to Open by most fetches here.
constexpr uint32_t kTestTimeoutMs = 10000;

// The servers' folder (certificates, ports.txt), as a Windows path.
std::wstring ServerFolder() {
    const char* folder = std::getenv("VEL_TEST_TLS");
    // An empty path means the variable is unset, and SetUp skips every test then.
    return folder ? ToWide(folder) : std::wstring();
}

// The "name=port" lines of ports.txt are parsed into a static map on the first call; later calls
// reuse it. Lines without '=' are ignored. atoi stops at a trailing '\r', so CRLF lines parse too.
// A name the file lacks gives 0, and operator[] adds it to the map. If the file is missing, the
// map stays empty and is read again on the next call.
int Port(const std::string& name) {
    static std::map<std::string, int> ports;
    if (ports.empty()) {
        std::string text;
        ReadWholeFile(ServerFolder() + L"\\ports.txt", text);
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(pos, end - pos);
            const size_t equals = line.find('=');
            if (equals != std::string::npos) ports[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
            // Moves past the '\n'. For a last line without one, end is text.size(), so pos goes
            // past the end and the loop stops.
            pos = end + 1;
        }
    }
    return ports[name];
}

std::string Https(const std::string& server, const std::string& path) {
    // The host is always "localhost", the name that the certificates' name check compares.
    return "https://localhost:" + std::to_string(Port(server)) + path;
}

std::string Pattern(size_t n) {
    // Byte i holds i mod 256; for example, bytes 0 and 256 are both 0. Each test compares a whole
    // body with this pattern.
    std::string text(n, '\0');
    for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>(i & 0xFF);
    return text;
}

std::shared_ptr<const TlsTrust> PinnedTestCa() {
    // A trust that accepts only chains ending at ca.pem from the server folder.
    return PinnedTlsTrustFromFile(ServerFolder(), "ca.pem");
}

// The outcome of one call. tlsKind matters only when type is "tls"; code is filled only for
// "socket" and "http".
struct Failure {
    std::string type;  // "tls", "socket", "http", "protocol" or "none"
    TlsFailure tlsKind = TlsFailure::Broken;
    int32_t code = 0;
    std::string message;
};

// A body that throws nothing gives "none". "protocol" means an exception whose type is exactly
// std::exception. Any class derived from it, such as the runtime_error that Fetch throws, gives
// "other". An ASSERT that fails inside body returns only from the lambda, so Catch then reports
// "none" while gtest records the failure.
Failure Catch(const std::function<void()>& body) {
    try {
        body();
    } catch (const TlsError& e) {
        return {"tls", e.kind(), 0, e.what()};
    } catch (const CSocketError& e) {
        return {"socket", TlsFailure::Broken, e.code(), e.what()};
    } catch (const CHTTPError& e) {
        return {"http", TlsFailure::Broken, e.code(), e.what()};
    } catch (const std::exception& e) {
        return {typeid(e) == typeid(std::exception) ? "protocol" : "other", TlsFailure::Broken, 0, e.what()};
    }
    return {"none", TlsFailure::Broken, 0, ""};
}

// Fetches url with a pinned test CA (or the given trust) and returns the body.
Failure Fetch(const std::string& url, std::string& body,
              std::shared_ptr<const TlsTrust> trust = PinnedTestCa(), const std::string& proxy = "",
              int proxyPort = 0, bool preResolve = false) {
    // With an empty proxy and port 0, the stream connects directly. body is assigned only after
    // ReadAll returns, so a failure leaves it as the caller passed it. A body that ends before it
    // is complete is reported as "other".
    return Catch([&] {
        CHTTPStream stream;
        stream.SetTlsTrust(trust);
        if (!stream.Open(url, proxy, proxyPort, preResolve, kTestTimeoutMs)) throw std::runtime_error("refused");
        body = ReadAll(stream, 65536);
        if (!stream.IsComplete()) throw std::runtime_error("not complete");
    });
}

class HttpsTest : public ::testing::Test {
protected:
    // The first certificate check in a new Wine prefix sets the prefix's
    // certificate stores up, which can take longer than a test's time-out
    // on a busy machine. One fetch with a generous limit does that first;
    // its outcome is the tests' business, not this one's.
    static void SetUpTestSuite() {
        // Without the servers there is nothing to prepare, and SetUp then skips or fails each
        // test.
        if (ServerFolder().empty() || Port("good") == 0) return;
        Catch([] {
            CHTTPStream stream;
            stream.SetTlsTrust(PinnedTestCa());
            // The generous 120000 ms limit is only for this first fetch.
            if (stream.Open(Https("good", "/bytes/1"), "", 0, true, 120000)) ReadAll(stream, 16);
        });
    }
    void SetUp() override {
        // A skip in SetUp stops the test before its body runs.
        if (ServerFolder().empty()) GTEST_SKIP() << "VEL_TEST_TLS is not set: run through tls_test.sh";
        ASSERT_NE(Port("good"), 0) << "no ports.txt in the server folder";
    }
};

TEST_F(HttpsTest, BodiesByFramingOverTls12And13) {
    struct Case {
        const char* server;
        const char* path;
        size_t size;
    };
    // Each path names a body of the given size in a different framing. The size 0 case checks an
    // empty body.
    const Case cases[] = {
        {"good", "/bytes/300000", 300000}, {"good", "/chunked/70001", 70001},
        {"good", "/close/50000", 50000},   {"good", "/bytes/0", 0},
        {"good12", "/bytes/300000", 300000}, {"good12", "/chunked/5", 5},
        {"good12", "/close/20000", 20000},
    };
    for (const Case& c : cases) {
        const std::string url = Https(c.server, c.path);
        // Each URL is read twice: with Read in 7000-byte pieces, and with ReadSome in 3000-byte
        // pieces that waits on the stream's activity between reads.
        for (const bool polling : {false, true}) {
            SCOPED_TRACE(url + (polling ? " with ReadSome" : " with Read"));
            std::string body;
            const Failure failure = Catch([&] {
                CHTTPStream stream;
                stream.SetTlsTrust(PinnedTestCa());
                // A failed ASSERT here leaves only the lambda, so the checks after Catch still
                // run.
                ASSERT_TRUE(stream.Open(url, "", 0, true, kTestTimeoutMs));
                body = polling ? ReadSomeAll(stream, 3000, BetweenReads::kWaitForActivity) : ReadAll(stream, 7000);
                EXPECT_TRUE(stream.IsComplete());
                // For every framing, the reported content length is expected to equal the body
                // size.
                EXPECT_EQ(stream.GetContentLength(), static_cast<int64_t>(c.size));
            });
            EXPECT_EQ(failure.type, "none") << failure.message;
            // On a mismatch, only the size is printed, not the body of up to 300000 bytes.
            EXPECT_TRUE(body == Pattern(c.size)) << body.size();
        }
    }
}

TEST_F(HttpsTest, RefusalsHaveTheirOwnKindAndLogText) {
    const auto system = TlsTrust::System();
    const auto otherCa = PinnedTlsTrustFromFile(ServerFolder(), "other_ca.pem");
    const auto missing = PinnedTlsTrustFromFile(ServerFolder(), "no_such_file.pem");
    const auto outside = PinnedTlsTrustFromFile(ServerFolder(), "..\\ca.pem");
    struct Case {
        const char* name;
        std::string url;
        std::shared_ptr<const TlsTrust> trust;
        TlsFailure kind;
        const char* logText;
    };
    // Each case expects a refusal of kind "tls" with the given kind and a log line that contains
    // logText. The check is a substring search, which is why the text for the file outside the
    // folder can stop before its end.
    const Case cases[] = {
        {"wrong name", Https("wrongname", "/bytes/1"), PinnedTestCa(), TlsFailure::WrongName,
         "ERROR: TLS: the certificate presented by localhost is issued to another name"},
        {"expired", Https("expired", "/bytes/1"), PinnedTestCa(), TlsFailure::Expired,
         "ERROR: TLS: the certificate of localhost has expired or is not valid yet"},
        {"unknown CA, pinned", Https("unknownca", "/bytes/1"), PinnedTestCa(), TlsFailure::Untrusted,
         "ERROR: TLS: the certificate of localhost is not trusted (the chain does not end at a pinned certificate)"},
        {"unknown CA, system store", Https("unknownca", "/bytes/1"), system, TlsFailure::Untrusted,
         "ERROR: TLS: the certificate of localhost is not trusted"},
        {"test CA not in the system store", Https("good", "/bytes/1"), system, TlsFailure::Untrusted,
         "ERROR: TLS: the certificate of localhost is not trusted"},
        {"another CA pinned", Https("good", "/bytes/1"), otherCa, TlsFailure::Untrusted,
         "ERROR: TLS: the certificate of localhost is not trusted (the chain does not end at a pinned certificate)"},
        {"pinned file missing", Https("good", "/bytes/1"), missing, TlsFailure::Untrusted,
         "ERROR: TLS: the certificate of localhost is not trusted (cannot open the pinned certificate file "
         "no_such_file.pem)"},
        {"pinned file outside the folder", Https("good", "/bytes/1"), outside, TlsFailure::Untrusted,
         "ERROR: TLS: the certificate of localhost is not trusted (TrustedCertificates is not a plain file name"},
        {"TLS 1.0 only", Https("tls10", "/bytes/1"), PinnedTestCa(), TlsFailure::HandshakeRefused,
         "ERROR: TLS: the handshake with localhost was refused"},
        {"server certificate pinned, issued to another name", Https("wrongname", "/bytes/1"),
         PinnedTlsTrustFromFile(ServerFolder(), "wrongname.crt"), TlsFailure::WrongName,
         "ERROR: TLS: the certificate presented by localhost is issued to another name"},
        {"server certificate pinned, another server", Https("wrongname", "/bytes/1"),
         PinnedTlsTrustFromFile(ServerFolder(), "good.crt"), TlsFailure::Untrusted,
         "ERROR: TLS: the certificate of localhost is not trusted (the chain does not end at a pinned certificate)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::getenv("VEL_TEST_TLS_SYSTEM_CA") && c.trust == system && c.url.find("good") != std::string::npos) {
            continue;  // the test CA is in the system store for this run
        }
        // A new capture for each case, so one case's log text cannot satisfy the next.
        LogCapture log;
        std::string body;
        const Failure failure = Fetch(c.url, body, c.trust);
        EXPECT_EQ(failure.type, "tls") << failure.message;
        EXPECT_EQ(static_cast<int>(failure.tlsKind), static_cast<int>(c.kind)) << failure.message;
        EXPECT_NE(log.Text().find(c.logText), std::string::npos) << log.Text();
        // A refused connection must not hand over any body bytes.
        EXPECT_TRUE(body.empty());
    }
}

TEST_F(HttpsTest, APinnedServerCertificateIsTrustedAlone) {
    std::string body;
    // Pinning the server's own certificate, instead of the CA that issued it, is enough to trust
    // it.
    const Failure failure =
        Fetch(Https("good", "/bytes/5000"), body, PinnedTlsTrustFromFile(ServerFolder(), "good.crt"));
    EXPECT_EQ(failure.type, "none") << failure.message;
    EXPECT_TRUE(body == Pattern(5000));
}

// Run by tls_test.sh with the test CA added to the system's bundle.
TEST_F(HttpsTest, SystemStoreTrustsWhatItHolds) {
    if (!std::getenv("VEL_TEST_TLS_SYSTEM_CA")) GTEST_SKIP() << "the test CA is not in the system store";
    std::string body;
    // This succeeds only because the test CA was added to the system store for this run.
    const Failure failure = Fetch(Https("good", "/bytes/5000"), body, TlsTrust::System());
    EXPECT_EQ(failure.type, "none") << failure.message;
    EXPECT_TRUE(body == Pattern(5000));
    // The name is still checked.
    EXPECT_EQ(static_cast<int>(Fetch(Https("wrongname", "/bytes/1"), body, TlsTrust::System()).tlsKind),
              static_cast<int>(TlsFailure::WrongName));
}

TEST_F(HttpsTest, HandshakeStallEndsByTheTimeOut) {
    const ULONGLONG began = ::GetTickCount64();
    const Failure failure = Catch([&] {
        CHTTPStream stream;
        stream.SetTlsTrust(PinnedTestCa());
        // Open succeeds against the stalling server. The handshake wait then ends in the first
        // Read.
        ASSERT_TRUE(stream.Open(Https("stall", "/bytes/1"), "", 0, true, 700));
        char buffer[16];
        stream.Read(buffer, sizeof buffer);
    });
    const ULONGLONG took = ::GetTickCount64() - began;
    EXPECT_EQ(failure.type, "socket") << failure.message;
    // The 700 ms limit ends in a socket time-out. took may fall at most 50 ms short of the limit
    // and must stay well under 5 s.
    EXPECT_EQ(failure.code, WSAETIMEDOUT);
    EXPECT_GE(took, 650u);
    EXPECT_LT(took, 5000u);
}

TEST_F(HttpsTest, AbortDuringTheHandshakeIsPrompt) {
    // The event is manual-reset, so it stays set once the stopper thread sets it.
    unique_event stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    CHTTPStream stream;
    stream.SetTlsTrust(PinnedTestCa());
    stream.SetStopEvent(stop.get());
    ASSERT_TRUE(stream.Open(Https("stall", "/bytes/1"), "", 0, true, kTestTimeoutMs));
    ULONGLONG stoppedAt = 0;
    std::thread stopper([&] {
        ::Sleep(400);  // well into the handshake wait
        stoppedAt = ::GetTickCount64();
        ::SetEvent(stop.get());
    });
    char buffer[16];
    // It starts as 99, so a Read that never assigns n is visible.
    size_t n = 99;
    const Failure failure = Catch([&] { n = stream.Read(buffer, sizeof buffer); });
    const ULONGLONG returnedAt = ::GetTickCount64();
    // The thread is joined before stoppedAt is read, so its value is written by then.
    stopper.join();
    // A stop is not an error: Read returns 0 without throwing, within 150 ms of the event, and the
    // stream is not complete.
    EXPECT_EQ(failure.type, "none") << failure.message;
    EXPECT_EQ(n, 0u);
    EXPECT_LT(returnedAt - stoppedAt, 150u);
    EXPECT_FALSE(stream.IsComplete());
}

TEST_F(HttpsTest, ACloseInsideARecordFails) {
    LogCapture log;
    std::string body;
    // The server ends the connection partway through the 4000-byte body.
    const Failure failure = Fetch(Https("cut", "/bytes/4000"), body);
    EXPECT_EQ(failure.type, "tls") << failure.message;
    EXPECT_EQ(static_cast<int>(failure.tlsKind), static_cast<int>(TlsFailure::Broken));
    EXPECT_NE(log.Text().find("ERROR: TLS: the connection to localhost broke off inside a record"), std::string::npos)
        << log.Text();
}

TEST_F(HttpsTest, RedirectsUpToHttpsOnly) {
    std::string body;
    // A plain http address that redirects to https is followed, and the body arrives whole.
    Failure failure = Fetch("http://localhost:" + std::to_string(Port("plain")) + "/to-https/3000", body);
    EXPECT_EQ(failure.type, "none") << failure.message;
    EXPECT_TRUE(body == Pattern(3000));

    LogCapture log;
    body.clear();
    // An https address that redirects to plain http is refused with the Downgrade kind, and no
    // body is read.
    failure = Fetch(Https("good", "/to-http"), body);
    EXPECT_EQ(failure.type, "tls") << failure.message;
    EXPECT_EQ(static_cast<int>(failure.tlsKind), static_cast<int>(TlsFailure::Downgrade));
    EXPECT_NE(log.Text().find("ERROR: TLS: redirect from https to plain http refused (http://localhost:"),
              std::string::npos)
        << log.Text();
    EXPECT_TRUE(body.empty());
}

TEST_F(HttpsTest, OverAnIPv6Literal) {
    // The certificate names the address; the name check compares it.
    const std::string url = "https://[::1]:" + std::to_string(Port("good6")) + "/bytes/70000";
    std::string body;
    const Failure failure = Fetch(url, body);
    EXPECT_EQ(failure.type, "none") << failure.message;
    EXPECT_TRUE(body == Pattern(70000)) << body.size();
    // A certificate that names only localhost does not cover the address.
    const Failure wrong = Fetch("https://127.0.0.1:" + std::to_string(Port("good")) + "/bytes/1", body);
    EXPECT_EQ(static_cast<int>(wrong.tlsKind), static_cast<int>(TlsFailure::WrongName)) << wrong.message;
}

TEST_F(HttpsTest, ThroughAProxyTunnel) {
    // A proxy that wants a login refuses the tunnel with 407.
    std::string body;
    // The proxy's 407 answer to the tunnel request ends as an HTTP error with that code and
    // message.
    Failure failure = Fetch(Https("good", "/bytes/10"), body, PinnedTestCa(), "127.0.0.1", Port("proxy407"));
    EXPECT_EQ(failure.type, "http") << failure.message;
    EXPECT_EQ(failure.code, 407);
    EXPECT_EQ(failure.message, "HTTP Error: Proxy Authentication Required (407)");

    const char* proxy = std::getenv("VEL_TEST_PROXY");  // host:port of tinyproxy
    if (!proxy) GTEST_SKIP() << "VEL_TEST_PROXY is not set";
    const std::string address(proxy);
    // host is the text before the first ':', and port is the number after it.
    const std::string host = address.substr(0, address.find(':'));
    const int port = std::atoi(address.c_str() + address.find(':') + 1);
    // Each check runs twice: once resolving the origin first, and once going straight to the
    // proxy.
    for (const bool preResolve : {false, true}) {
        SCOPED_TRACE(preResolve ? "origin resolved first" : "straight to the proxy");
        body.clear();
        failure = Fetch(Https("good", "/bytes/200000"), body, PinnedTestCa(), host, port, preResolve);
        EXPECT_EQ(failure.type, "none") << failure.message;
        EXPECT_TRUE(body == Pattern(200000));
        // The certificate is still the origin's, checked through the tunnel.
        failure = Fetch(Https("wrongname", "/bytes/1"), body, PinnedTestCa(), host, port, preResolve);
        EXPECT_EQ(static_cast<int>(failure.tlsKind), static_cast<int>(TlsFailure::WrongName)) << failure.message;
        // CONNECT to an IPv6 literal names it in brackets.
        body.clear();
        failure = Fetch("https://[::1]:" + std::to_string(Port("good6")) + "/bytes/3000", body, PinnedTestCa(),
                        host, port, preResolve);
        EXPECT_EQ(failure.type, "none") << failure.message;
        EXPECT_TRUE(body == Pattern(3000));
    }

    // The system's proxy: its https entry, or the one for every scheme,
    // serves https addresses. (Whether an entry for http alone is left out
    // is not shown here: Wine's proxy settings turn "http=host:port" into a
    // proxy for every scheme.)
    struct Case {
        const char* name;
        std::string server;
        bool viaProxy;
    };
    const Case cases[] = {
        {"https entry", "https=" + address, true},
        {"entry for every scheme", address, true},
    };
    // Each tunnel to the "good" server leaves a line with this text in tinyproxy.log. The lambda
    // counts its occurrences, searching again from one character past each match.
    const std::string tunnel = "CONNECT localhost:" + std::to_string(Port("good"));
    auto tunnelsSeen = [&] {
        std::string log;
        ReadWholeFile(ServerFolder() + L"\\tinyproxy.log", log);
        size_t count = 0;
        for (size_t at = log.find(tunnel); at != std::string::npos; at = log.find(tunnel, at + 1)) ++count;
        return count;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t tunnelsBefore = tunnelsSeen();
        {
            // The bypass list is empty, so localhost is not exempted from the system proxy.
            testing_support::SystemProxyScope scope(1, ToWide(c.server), L"");
            ProxySettings settings;
            settings.timeoutMs = kTestTimeoutMs;
            body.clear();
            failure = Catch([&] {
                CHTTPStream stream;
                stream.SetTlsTrust(PinnedTestCa());
                // The stream is given settings with only a time-out and no proxy, so it uses the
                // system's proxy entry set just above.
                ASSERT_TRUE(stream.Open(Https("good", "/bytes/7000"), settings));
                body = ReadAll(stream, 65536);
            });
        }
        EXPECT_EQ(failure.type, "none") << failure.message;
        EXPECT_TRUE(body == Pattern(7000));
        // tinyproxy writes its log line as it takes the request.
        EXPECT_EQ(tunnelsSeen(), tunnelsBefore + (c.viaProxy ? 1 : 0));
    }
}

// tinyproxy with "BasicAuth user pass": the CONNECT request authenticates
// with the credentials the credential manager holds for it; without them,
// or with wrong ones, the tunnel ends in one 407.
TEST_F(HttpsTest, ThroughAProxyTunnelThatWantsALogin) {
    const char* proxy = std::getenv("VEL_TEST_AUTH_PROXY");
    if (!proxy) GTEST_SKIP() << "VEL_TEST_AUTH_PROXY is not set";
    const std::string address(proxy);
    const std::string host = address.substr(0, address.find(':'));
    const int port = std::atoi(address.c_str() + address.find(':') + 1);
    const std::wstring target = ToWide(address);
    std::string body;
    // With no credential stored yet, the proxy's refusal must carry code 407.
    Failure failure = Fetch(Https("good", "/bytes/10"), body, PinnedTestCa(), host, port);
    EXPECT_EQ(failure.code, 407) << failure.message;
    {
        // tinyproxy 1.11 refuses wrong credentials with 401 rather than 407.
        nettest::StoredCredential wrong(target, L"user", L"wrong");
        // The wrong credential is deleted when this block ends, before the right one is stored.
        failure = Fetch(Https("good", "/bytes/10"), body, PinnedTestCa(), host, port);
        EXPECT_TRUE(failure.code == 401 || failure.code == 407) << failure.message;
    }
    // The right credential stays stored until the test ends and covers both passes of the loop.
    nettest::StoredCredential credential(target, L"user", L"pass");
    for (const bool preResolve : {false, true}) {
        SCOPED_TRACE(preResolve ? "origin resolved first" : "straight to the proxy");
        body.clear();
        failure = Fetch(Https("good", "/bytes/50000"), body, PinnedTestCa(), host, port, preResolve);
        EXPECT_EQ(failure.type, "none") << failure.message;
        EXPECT_TRUE(body == Pattern(50000));
    }
}

// The download object as a host uses it, in an installation whose
// vel_rira.ini pins the test CA.
TEST_F(HttpsTest, DownloadWithTheInstallationsPinnedCertificates) {
    // A temporary installation: a copy of vel_rira.dll next to a copy of the test CA named
    // pinned.pem.
    TempDir installation;
    ASSERT_TRUE(::CopyFileW((testing_support::ProgramFolder() + L"\\vel_rira.dll").c_str(),
                            installation.File(L"vel_rira.dll").c_str(), FALSE));
    std::string ca;
    ASSERT_TRUE(ReadWholeFile(ServerFolder() + L"\\ca.pem", ca));
    ASSERT_TRUE(WriteWholeFile(installation.File(L"pinned.pem"), ca));

    nettest::DownloadApi api;
    std::string error;
    // The library is loaded from the installation's own copy, and each case's vel_rira.ini is
    // written in that folder.
    ASSERT_TRUE(api.Load(installation.File(L"vel_rira.dll"), error)) << error;
    api.init();
    struct Case {
        const char* name;
        const char* ini;  // section config of vel_rira.ini; null: no file
        std::string url;
        int result;
        size_t size;  // of the body, when it succeeds
    };
    // Without an ini file, the download succeeds only when the test CA is in the system store.
    const bool systemCa = std::getenv("VEL_TEST_TLS_SYSTEM_CA") != nullptr;
    const Case cases[] = {
        {"pinned", "TrustedCertificates=pinned.pem", Https("good", "/bytes/1000000"), 1, 1000000},
        {"pinned, chunked", "TrustedCertificates=pinned.pem", Https("good12", "/chunked/100000"), 1, 100000},
        {"pinned, wrong name", "TrustedCertificates=pinned.pem", Https("wrongname", "/bytes/10"), 0, 0},
        {"pinned file outside", "TrustedCertificates=..\\pinned.pem", Https("good", "/bytes/10"), 0, 0},
        {"system store", nullptr, Https("good", "/bytes/10"), systemCa ? 1 : 0, 10},
    };
    const std::wstring file = installation.File(L"download.bin");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::DeleteFileW(installation.File(L"vel_rira.ini").c_str());
        if (c.ini) WriteWholeFile(installation.File(L"vel_rira.ini"), std::string("[config]\r\n") + c.ini + "\r\n");
        vinet_HTTPDownloadHandle download = api.create();
        api.setURL(download, c.url.c_str());
        api.setDestFile(download, file.c_str());
        // start returns 1. The loop then polls every 10 ms, for up to 20 s, until the download has
        // finished. getResult is 1 on success and 0 on failure, as the cases expect.
        ASSERT_EQ(api.start(download), 1);
        const ULONGLONG giveUp = ::GetTickCount64() + 20000;
        while (!api.hasFinished(download) && ::GetTickCount64() < giveUp) ::Sleep(10);
        EXPECT_EQ(api.getResult(download), c.result);
        api.destroy(download);
        // Every case writes to the same download.bin, so the file is compared only for a case that
        // succeeds.
        if (c.result == 1) {
            std::string bytes;
            ReadWholeFile(file, bytes);
            EXPECT_TRUE(bytes == Pattern(c.size)) << bytes.size();
        }
    }
}

}  // namespace
