// The system proxy as Wine's Internet Settings report it. This program
// changes the user's proxy settings for a moment, so CTest runs it alone.
#include <gtest/gtest.h>

#include "frame/system_proxy.h"
#include "frame/win_tests/test_support.h"

using namespace testing_support;

namespace {

TEST(SystemProxy, ReadsServerAndBypassList) {
    // The bypass list goes in as one string and comes back split at the semicolons.
    SystemProxyScope scope(1, L"proxy.test:8080", L"<local>;*.intra.test");
    ProxyAnswer answer;
    std::vector<std::string> bypass;
    ASSERT_TRUE(QuerySystemProxy("http", answer, bypass));
    EXPECT_EQ(answer.host, "proxy.test");
    EXPECT_EQ(answer.port, 8080u);
    EXPECT_EQ(bypass, (std::vector<std::string>{"<local>", "*.intra.test"}));

    ProxyAnswer forHost;
    EXPECT_TRUE(SystemProxyForHost("http", "www.intra.test", forHost));
    // A bypassed host still answers true, with an empty host meaning a direct connection.
    EXPECT_EQ(forHost.host, "");
    EXPECT_TRUE(SystemProxyForHost("http", "www.example.test", forHost));
    EXPECT_EQ(forHost.host, "proxy.test");
}

TEST(SystemProxy, ChooseProxyPrefersTheApplication) {
    SystemProxyScope scope(1, L"proxy.test:8080", L"<local>");
    // With the application's settings unset, the system answer is used: a dotted host goes to the
    // proxy, while the dotless server1 matches <local>.
    ProxySettings unset;
    struct Case {
        const char* url;
        const char* host;
        uint32_t port;
    } cases[] = {
        {"http://www.example.test/x", "proxy.test", 8080},
        {"http://server1/x", "", 80},      // bypassed; the port 0 becomes 80
        {"no-scheme", "", 0},              // no host part: nothing is asked
    };
    for (const Case& c : cases) {
        ProxyChoice choice = ChooseProxy(unset, c.url);
        EXPECT_EQ(choice.host, c.host) << c.url;
        EXPECT_EQ(choice.port, c.port) << c.url;
        EXPECT_TRUE(choice.preResolve) << c.url;
    }

    // Set application settings win over the system proxy. The host is taken as given, port 0
    // becomes 80 and preResolve false is kept; a URL without a host still gives port 0.
    ProxySettings app;
    app.host = "app.proxy";
    app.port = 0;
    app.preResolve = false;
    app.set = true;
    ProxyChoice choice = ChooseProxy(app, "http://www.example.test/");
    EXPECT_EQ(choice.host, "app.proxy");
    EXPECT_EQ(choice.port, 80u);
    EXPECT_FALSE(choice.preResolve);
    choice = ChooseProxy(app, "nothing");
    EXPECT_EQ(choice.port, 0u);
}

TEST(SystemProxy, DisabledMeansDirect) {
    // ProxyEnable 0 gives a direct answer and no bypass list, even though a server is set.
    SystemProxyScope scope(0, L"proxy.test:8080", L"");
    ProxyAnswer answer;
    std::vector<std::string> bypass;
    ASSERT_TRUE(QuerySystemProxy("http", answer, bypass));
    EXPECT_EQ(answer.host, "");
    EXPECT_TRUE(bypass.empty());
}

}  // namespace
