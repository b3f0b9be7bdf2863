// Proxy auto-configuration: a script served on loopback names the proxy per
// host, the stream walks an ordered proxy list, and a script that cannot be
// used leaves the request direct with one line in the log. This program
// changes the user's Internet Settings for a moment, so CTest runs it alone.
#include "net/http_stream.h"
#include "scripted_server.h"

#include <gtest/gtest.h>

#include "frame/system_proxy.h"
#include "frame/win_tests/test_support.h"

#include <string>
#include <thread>
#include <vector>

namespace {

using nettest::BlackHole;
using nettest::Family;
using nettest::HttpResponse;
using nettest::OkWithLength;
using nettest::Script;
using nettest::ScriptedServer;
using testing_support::AutoConfigUrlScope;
using testing_support::LogCapture;
using testing_support::SystemProxyScope;

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

Script PacScript(const std::string& body) {
    return Script().Send(HttpResponse("HTTP/1.1 200 OK",
                                      "Content-Type: application/x-ns-proxy-autoconfig\r\nContent-Length: " +
                                          std::to_string(body.size()) + "\r\n",
                                      body));
}

// A loopback port where nothing listens: connects to it are refused.
uint16_t ClosedPort() {
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::closesocket(s);
    return ntohs(address.sin_port);
}

std::string Fetch(CHTTPStream& stream) {
    std::string body;
    char buffer[256];
    for (size_t n; (n = stream.Read(buffer, sizeof buffer)) > 0;) body.append(buffer, n);
    return body;
}

std::string FetchWith(const std::string& url, const ProxySettings& settings) {
    CHTTPStream stream;
    EXPECT_TRUE(stream.Open(url, settings));
    return Fetch(stream);
}

size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

size_t RequestsFor(ScriptedServer& server, const std::string& target) {
    size_t count = 0;
    for (const std::string& head : server.Requests()) count += head.find("GET " + target + " ") == 0 ? 1 : 0;
    return count;
}

class AutoProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        nettest::StartWinsock();
        settings_.timeoutMs = 10000;
    }
    ScriptedServer server_;  // the script's server, the proxy and the origin in one
    SystemProxyScope noManualProxy_{0, L"", L""};
    ProxySettings settings_;  // not set by the application: the system decides
};

TEST_F(AutoProxyTest, ScriptSendsOneHostThroughTheProxyAndAnotherDirect) {
    const std::string proxy = "127.0.0.1:" + std::to_string(server_.Port());
    server_.Route("/proxy.pac", PacScript("function FindProxyForURL(url, host) {\n"
                                          "  if (host == \"vel-proxied.invalid\") return \"PROXY " + proxy + "\";\n"
                                          "  return \"DIRECT\";\n}\n"));
    server_.Route("/through", Script().Send(OkWithLength("through the proxy")));
    server_.Route("/direct", Script().Send(OkWithLength("direct")));
    AutoConfigUrlScope script(Widen(server_.Url("/proxy.pac")));

    EXPECT_EQ(FetchWith("http://vel-proxied.invalid/through", settings_), "through the proxy");
    EXPECT_EQ(RequestsFor(server_, "http://vel-proxied.invalid/through"), 1u);
    EXPECT_EQ(FetchWith(server_.Url("/direct"), settings_), "direct");
    EXPECT_EQ(RequestsFor(server_, "/direct"), 1u);

    // The answers serve later requests to the same hosts without the script.
    const size_t scriptLoads = RequestsFor(server_, "/proxy.pac");
    EXPECT_GE(scriptLoads, 1u);
    EXPECT_EQ(FetchWith("http://vel-proxied.invalid/through?again", settings_), "through the proxy");
    EXPECT_EQ(FetchWith(server_.Url("/direct"), settings_), "direct");
    EXPECT_EQ(RequestsFor(server_, "/proxy.pac"), scriptLoads);

    // An application's own proxy wins over the script.
    ProxySettings app = settings_;
    app.set = true;
    app.host = "127.0.0.1";
    app.port = server_.Port();
    EXPECT_EQ(FetchWith("http://vel-app-proxy.invalid/direct", app), "direct");
    EXPECT_EQ(RequestsFor(server_, "http://vel-app-proxy.invalid/direct"), 1u);
}

TEST_F(AutoProxyTest, ScriptListComesInItsOrder) {
    const std::string down = "127.0.0.1:" + std::to_string(ClosedPort());
    const std::string up = "127.0.0.1:" + std::to_string(server_.Port());
    server_.Route("/list.pac", PacScript("function FindProxyForURL(url, host) {\n"
                                         "  return \"PROXY " + down + "; PROXY " + up + "\";\n}\n"));
    server_.Route("/second", Script().Send(OkWithLength("second proxy")));
    AutoConfigUrlScope script(Widen(server_.Url("/list.pac")));

    const std::vector<ProxyChoice> choices =
        ChooseProxies(settings_, "http://vel-listed.invalid/second", nullptr);
    ASSERT_FALSE(choices.empty());
    EXPECT_EQ(choices[0].host + ":" + std::to_string(choices[0].port), down);
    if (choices.size() >= 2) {
        EXPECT_EQ(choices[1].host + ":" + std::to_string(choices[1].port), up);
        EXPECT_EQ(FetchWith("http://vel-listed.invalid/second", settings_), "second proxy");
    } else {
        // Wine's WinHTTP hands back the first entry of the script's list
        // only; the walk itself is shown through the list seam below.
        std::printf("note: the system's proxy lookup gave only the first entry of the script's list\n");
    }
}

TEST_F(AutoProxyTest, StreamWalksTheOrderedList) {
    server_.Route("/walk", Script().Send(OkWithLength("walked")));
    const uint32_t up = server_.Port();
    const ProxyChoice refused{"127.0.0.1", ClosedPort(), false};
    const ProxyChoice unknown{"vel-no-such-proxy.invalid", 3128, false};
    const ProxyChoice proxy{"127.0.0.1", up, false};
    const ProxyChoice direct{"", 0, true};
    struct Case {
        const char* name;
        std::vector<ProxyChoice> list;
        const char* url;
        const char* requestTarget;
    } cases[] = {
        {"second proxy after a refused one", {refused, proxy}, "http://vel-walk.invalid/walk",
         "http://vel-walk.invalid/walk"},
        {"proxy after an unknown one", {unknown, refused, proxy}, "http://vel-walk2.invalid/walk",
         "http://vel-walk2.invalid/walk"},
        {"direct after a refused proxy", {refused, direct}, nullptr, "/walk"},
        {"first entry good: the rest unused", {proxy, refused}, "http://vel-walk3.invalid/walk",
         "http://vel-walk3.invalid/walk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = RequestsFor(server_, c.requestTarget);
        CHTTPStream stream;
        ASSERT_TRUE(stream.Open(c.url ? c.url : server_.Url("/walk"), c.list, 10000));
        EXPECT_EQ(Fetch(stream), "walked");
        EXPECT_EQ(RequestsFor(server_, c.requestTarget), before + 1);
    }

    // A proxy that swallows the connect is given up after the time-out and
    // the next one is tried; when every entry fails, the request fails once.
    BlackHole silent(Family::V4);
    CHTTPStream stream;
    ASSERT_TRUE(stream.Open("http://vel-walk4.invalid/walk",
                            {ProxyChoice{"127.0.0.1", silent.Port(), false}, proxy}, 1500));
    EXPECT_EQ(Fetch(stream), "walked");
    CHTTPStream failing;
    ASSERT_TRUE(failing.Open("http://vel-walk5.invalid/walk", {refused, refused}, 10000));
    char byte;
    EXPECT_THROW(failing.Read(&byte, 1), CSocketError);
}

TEST_F(AutoProxyTest, ScriptThatCannotBeLoadedGoesDirectWithOneLogLine) {
    server_.Route("/direct", Script().Send(OkWithLength("direct")));
    LogCapture log;
    // A 404; the password in the address stays out of the log.
    AutoConfigUrlScope script(Widen("http://user:secret@127.0.0.1:" + std::to_string(server_.Port()) +
                                    "/missing.pac"));

    EXPECT_EQ(FetchWith(server_.Url("/direct"), settings_), "direct");
    EXPECT_EQ(FetchWith("http://localhost:" + std::to_string(server_.Port()) + "/direct", settings_), "direct");
    EXPECT_EQ(RequestsFor(server_, "/direct"), 2u);
    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "ERROR: Proxy auto-configuration"), 1u) << text;
    EXPECT_NE(text.find("127.0.0.1:" + std::to_string(server_.Port()) + "/missing.pac"), std::string::npos) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
}

TEST_F(AutoProxyTest, ScriptFailureKeepsTheManualProxy) {
    server_.Route("/manual", Script().Send(OkWithLength("manual proxy")));
    SystemProxyScope manual(1, Widen("127.0.0.1:" + std::to_string(server_.Port())), L"");
    AutoConfigUrlScope script(Widen("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/gone.pac"));
    EXPECT_EQ(FetchWith("http://vel-manual.invalid/manual", settings_), "manual proxy");
    EXPECT_EQ(RequestsFor(server_, "http://vel-manual.invalid/manual"), 1u);
}

TEST_F(AutoProxyTest, SlowScriptEndsWithTheTimeOutOrTheStopEvent) {
    server_.Route("/slow.pac", Script().Stall());
    AutoConfigUrlScope script(Widen(server_.Url("/slow.pac")));
    LogCapture log;

    // The stop event ends the wait for the script at once.
    unique_event stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::thread stopper([&] {
        ::Sleep(200);
        ::SetEvent(stop.get());
    });
    const ULONGLONG start = ::GetTickCount64();
    std::vector<ProxyChoice> choices = ChooseProxies(settings_, "http://vel-slow.invalid/", stop.get());
    const ULONGLONG stopped = ::GetTickCount64() - start;
    stopper.join();
    EXPECT_LT(stopped, 5000u);
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0].host, "");

    // Without a stop, the request's time-out ends it: direct, and said once.
    ProxySettings quick = settings_;
    quick.timeoutMs = 300;
    const ULONGLONG again = ::GetTickCount64();
    choices = ChooseProxies(quick, "http://vel-slow2.invalid/", nullptr);
    EXPECT_LT(::GetTickCount64() - again, 5000u);
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0].host, "");
    EXPECT_NE(log.Text().find("no answer within 300 ms"), std::string::npos) << log.Text();
}

}  // namespace
