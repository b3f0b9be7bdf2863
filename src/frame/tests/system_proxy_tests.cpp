// The system proxy as Wine's Internet Settings report it. This program
// changes the user's proxy settings for a moment, so CTest runs it alone.
#include <gtest/gtest.h>

#include "frame/registry.h"
#include "frame/system_proxy.h"
#include "frame/tests/test_support.h"

using namespace testing_support;

namespace {

// The key under HKEY_CURRENT_USER whose ProxyEnable, ProxyServer and ProxyOverride values the
// scope overwrites.
const wchar_t kInternetSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Sets the proxy values and puts the previous ones back afterwards.
class SystemProxyScope {
public:
    // Each value's presence and old contents are read before anything is written. The destructor
    // needs them to tell a value it must restore from one it must delete.
    SystemProxyScope(DWORD enable, const wchar_t* server, const wchar_t* bypass) {
        hadEnable_ = ReadRegDword(HKEY_CURRENT_USER, kInternetSettings, L"ProxyEnable", oldEnable_);
        hadServer_ = ReadRegString(HKEY_CURRENT_USER, kInternetSettings, L"ProxyServer", oldServer_);
        hadBypass_ = ReadRegString(HKEY_CURRENT_USER, kInternetSettings, L"ProxyOverride", oldBypass_);
        SetRegDword(HKEY_CURRENT_USER, kInternetSettings, L"ProxyEnable", enable);
        Set(L"ProxyServer", server);
        Set(L"ProxyOverride", bypass);
    }
    // A value that was absent before is deleted, not written back empty. This leaves the user's
    // settings as they were found, even when a test assertion fails.
    ~SystemProxyScope() {
        if (hadEnable_) SetRegDword(HKEY_CURRENT_USER, kInternetSettings, L"ProxyEnable", oldEnable_);
        else ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kInternetSettings, L"ProxyEnable");
        Set(L"ProxyServer", hadServer_ ? oldServer_.c_str() : nullptr);
        Set(L"ProxyOverride", hadBypass_ ? oldBypass_.c_str() : nullptr);
    }
private:
    // A null value deletes the named value instead of writing an empty string.
    static void Set(const wchar_t* name, const wchar_t* value) {
        if (value) SetRegString(HKEY_CURRENT_USER, kInternetSettings, name, value);
        else ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kInternetSettings, name);
    }
    // Whether each value existed when the scope was built; only then do the matching old* fields
    // hold anything.
    bool hadEnable_ = false, hadServer_ = false, hadBypass_ = false;
    uint32_t oldEnable_ = 0;
    std::wstring oldServer_, oldBypass_;
};

TEST(SystemProxy, ReadsServerAndBypassList) {
    SystemProxyScope scope(1, L"proxy.test:8080", L"<local>;*.intra.test");
    ProxyAnswer answer;
    std::vector<std::string> bypass;
    ASSERT_TRUE(QuerySystemProxy("http", answer, bypass));
    EXPECT_EQ(answer.host, "proxy.test");
    EXPECT_EQ(answer.port, 8080u);
    EXPECT_EQ(bypass, (std::vector<std::string>{"<local>", "*.intra.test"}));

    ProxyAnswer forHost;
    EXPECT_TRUE(SystemProxyForHost("http", "www.intra.test", forHost));
    EXPECT_EQ(forHost.host, "");
    EXPECT_TRUE(SystemProxyForHost("http", "www.example.test", forHost));
    EXPECT_EQ(forHost.host, "proxy.test");
}

// With settings that were never set, ChooseProxy falls back to the system proxy, and every case
// expects preResolve to be true. The bypassed "server1" ends with port 80 and no host. An address
// with no host part asks nothing and keeps port 0.
TEST(SystemProxy, ChooseProxyPrefersTheApplication) {
    SystemProxyScope scope(1, L"proxy.test:8080", L"<local>");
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

    // Settings marked as set take precedence over the system proxy. Their preResolve of false is
    // kept. Their port 0 becomes 80 for an http address but stays 0 when the address has no host.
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

// A ProxyEnable of 0 gives an empty host and an empty bypass list, even though a server is still
// written.
TEST(SystemProxy, DisabledMeansDirect) {
    SystemProxyScope scope(0, L"proxy.test:8080", L"");
    ProxyAnswer answer;
    std::vector<std::string> bypass;
    ASSERT_TRUE(QuerySystemProxy("http", answer, bypass));
    EXPECT_EQ(answer.host, "");
    EXPECT_TRUE(bypass.empty());
}

}  // namespace
