// The proxy list of an auto-configuration answer and the per-host key of
// its answers.
#include <gtest/gtest.h>

#include "frame/proxy_list.h"

namespace {

// "host:port" per entry, "DIRECT" for a direct one.
std::string Show(const std::vector<ProxyAnswer>& list) {
    std::string text;
    for (const ProxyAnswer& a : list) {
        if (!text.empty()) text += ",";
        text += a.host.empty() ? "DIRECT" : a.host + ":" + std::to_string(a.port);
    }
    return text;
}

TEST(ProxyList, ReadsEntriesInOrder) {
    struct Case {
        const char* text;
        const char* list;
    } cases[] = {
        {"PROXY a:8080; PROXY b:3128; DIRECT", "a:8080,b:3128,DIRECT"},
        {"proxy a:8080;direct", "a:8080,DIRECT"},            // keywords in any case
        {"DIRECT; PROXY a:1", "DIRECT,a:1"},                 // order kept as given
        {"a:8080; b:3128", "a:8080,b:3128"},                  // the HTTP stack's form
        {"a:8080 b:3128", "a:8080,b:3128"},                   // ... also with white space
        {"HTTP a:81", "a:81"},
        {"PROXY a", "a:0"},                                   // no port: the caller's default
        {"PROXY [fd00::1]:3128; PROXY [::1]", "fd00::1:3128,::1:0"},
        {" \t;;PROXY  a:1 ;; ", "a:1"},                        // runs of ";" and spaces
        {"", ""},
        {"SOCKS s:1080; PROXY a:1", "a:1"},                    // not spoken by the library
        {"HTTPS s:443; SOCKS5 t:1", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Show(ParseProxyList(c.text)), c.list) << c.text;
}

TEST(ProxyList, LeavesOutMalformedEntries) {
    struct Case {
        const char* text;
        const char* list;
    } cases[] = {
        {"PROXY a:0; PROXY b:65536; PROXY c:65535", "c:65535"},   // port range
        {"PROXY a:8x; PROXY b:; PROXY c:-1; PROXY d:123456", ""},
        {"PROXY ::1; PROXY [fd00::1; PROXY [x]:1", ""},           // v6 needs its brackets
        {"PROXY a\r\nX: y:80", ""},                               // nothing for a request line
        {"PROXY a:1 b:2; DIRECT now", ""},                        // one address per keyword
        {"PROXY; PROXY :80; http=a:80", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Show(ParseProxyList(c.text)), c.list) << c.text;

    std::string many;
    for (int i = 0; i < 20; ++i) many += "PROXY p" + std::to_string(i) + ":1;";
    const std::vector<ProxyAnswer> list = ParseProxyList(many);
    ASSERT_EQ(list.size(), kMaxProxyListEntries);
    EXPECT_EQ(list.back().host, "p" + std::to_string(kMaxProxyListEntries - 1));
}

TEST(ProxyList, LookupKeyAndAddress) {
    struct Case {
        const char* url;
        const char* key;
        const char* lookup;
    } cases[] = {
        {"http://News.Example/x?y=1", "http://news.example:80", "http://News.Example/"},
        {"https://a.example/x", "https://a.example:443", "https://a.example/"},
        {"http://a.example:8080", "http://a.example:8080", "http://a.example:8080/"},
        {"HTTP://[::1]:81/p", "http://[::1]:81", "HTTP://[::1]:81/"},
        {"http://user:pw@a.example/", "http://a.example:80", "http://a.example/"},
        {"http://a.example?q=1", "http://a.example:80", "http://a.example/"},
        {"no-scheme", "", ""},
        {"http:///x", "", "http:///"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProxyLookupKey(c.url), c.key) << c.url;
        EXPECT_EQ(ProxyLookupUrl(c.url), c.lookup) << c.url;
    }
}

}  // namespace
