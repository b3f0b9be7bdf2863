#include "net/url.h"

#include <gtest/gtest.h>

namespace {

struct GoodURL {
    const char* url;
    const char* scheme;
    const char* host;
    uint32_t port;
    const char* path;
};

TEST(ParseURL, SplitsWellFormedURLs) {
    const GoodURL cases[] = {
        {"http://example.com", "http", "example.com", kNoPort, ""},
        {"http://example.com/", "http", "example.com", kNoPort, "/"},
        {"http://h:8080/a b?x=1", "http", "h", 8080, "/a%20b?x=1"},
        {"http://h:80", "http", "h", 80, ""},
        {"http://h:/x", "http", "h", 0, "/x"},
        {"http://h:65535/", "http", "h", 65535, "/"},
        {"http://h/a  b c", "http", "h", kNoPort, "/a%20%20b%20c"},
        // A colon after the first "/" belongs to the path or the query.
        {"http://h/a:81/b", "http", "h", kNoPort, "/a:81/b"},
        {"http://h/q?t=a:b&u=c", "http", "h", kNoPort, "/q?t=a:b&u=c"},
        {"http://h:81/a:82", "http", "h", 81, "/a:82"},
        // Only spaces are escaped, and the scheme is kept as written.
        {"HTTPS://h/%41~é", "HTTPS", "h", kNoPort, "/%41~é"},
        {"ftp://files.example.org/pub", "ftp", "files.example.org", kNoPort, "/pub"},
        {"http://10.0.0.1:3128/x?y#z", "http", "10.0.0.1", 3128, "/x?y#z"},
        // IPv6 literals: the brackets go, the port follows the "]".
        {"http://[::1]:8080/", "http", "::1", 8080, "/"},
        {"http://[::1]/", "http", "::1", kNoPort, "/"},
        {"https://[2001:DB8::a]", "https", "2001:DB8::a", kNoPort, ""},
        {"http://[::ffff:127.0.0.1]:81/a:1", "http", "::ffff:127.0.0.1", 81, "/a:1"},
    };
    for (const GoodURL& c : cases) {
        SCOPED_TRACE(c.url);
        ParsedURL u;
        ASSERT_TRUE(ParseURL(c.url, u));
        EXPECT_EQ(u.scheme, c.scheme);
        EXPECT_EQ(u.host, c.host);
        EXPECT_EQ(u.port, c.port);
        EXPECT_EQ(u.HasPort(), c.port != kNoPort);
        EXPECT_EQ(u.path, c.path);
    }
}

TEST(ParseURL, RefusesMalformedURLs) {
    const char* cases[] = {
        "",
        "example.com/x",           // no "://"
        "http:/h/x",
        "://h/x",                  // empty scheme
        "http://",                 // empty host
        "http:///x",
        "http://:80/x",
        "http://h:8a/x",           // port not decimal
        "http://h:-1/",
        "http://h: 80/",
        "http://h:65536/",         // beyond the port range
        "http://h:4294967376/",    // would wrap a 32-bit value to 80
        "http://user:pw@h/",       // no user info in this client
        "http://h/a\r\nX-Injected: 1",
        "http://h/a\nb",
        "http://h\t/",
        "http://h/\x7f",
        "http://[::1/",            // no closing bracket
        "http://[::1]x/",          // something but ":" after it
        "http://[]:80/",           // empty literal
        "http://[::1]:99999/",
        "http://[::1%eth0]/",      // no zone ids
        "http://[h.example]/",     // only an address goes in brackets
        "http://[::1]]/",
    };
    for (const char* url : cases) {
        SCOPED_TRACE(url);
        ParsedURL u;
        EXPECT_FALSE(ParseURL(url, u));
    }
}

TEST(ParseURL, NulByteInsideTheTextIsRefused) {
    ParsedURL u;
    EXPECT_FALSE(ParseURL(std::string("http://h/a\0b", 12), u));
}

}  // namespace
