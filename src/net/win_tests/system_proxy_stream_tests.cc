// A stream opened with a service object's proxy settings and no explicit
// proxy goes through the proxy set in the system's Internet Settings. This
// program changes the user's proxy settings for a moment, so CTest runs it
// alone. With VEL_TEST_PROXY (host:port) it uses that real proxy, else a
// scripted server that plays the proxy.
#include "net/http_stream.h"
#include "scripted_server.h"

#include <gtest/gtest.h>

#include "frame/win_tests/test_support.h"

#include <cstdlib>
#include <string>

namespace {

using nettest::OkWithLength;
using nettest::Script;
using nettest::ScriptedServer;

using testing_support::SystemProxyScope;

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

TEST(SystemProxyStreamTest, StreamGoesThroughTheSystemProxy) {
    nettest::StartWinsock();
    ScriptedServer server;
    server.Route("/sys", Script().Send(OkWithLength("system proxy")));
    const char* real = std::getenv("VEL_TEST_PROXY");
    const bool useReal = real && *real;
    const std::string proxy = useReal ? real : "127.0.0.1:" + std::to_string(server.Port());
    // Through a real proxy the origin must exist; a scripted proxy answers
    // for any origin name.
    const std::string url = useReal ? server.Url("/sys") : "http://vel-origin.invalid/sys";

    SystemProxyScope scope(1, Widen(proxy), L"<local>");
    CHTTPStream stream;
    ProxySettings settings;  // not set by the application: the system decides
    settings.timeoutMs = 10000;
    ASSERT_TRUE(stream.Open(url, settings));
    char buffer[64];
    size_t got = 0;
    for (size_t n; (n = stream.Read(buffer + got, sizeof buffer - got)) > 0;) got += n;
    EXPECT_EQ("system proxy", std::string(buffer, got));

    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(1u, requests.size());
    if (useReal) {
        EXPECT_NE(std::string::npos, requests[0].find("Via: ")) << requests[0];
    } else {
        EXPECT_EQ(0u, requests[0].find("GET " + url + " HTTP/1.1\r\n")) << requests[0];
    }
}

}  // namespace
