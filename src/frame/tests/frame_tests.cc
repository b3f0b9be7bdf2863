// Text rules of the frame: proxy server and bypass lists, wildcards, paths,
// registry paths, the web-address filter and the byte reader.
#include <gtest/gtest.h>

#include "frame/byte_reader.h"
#include "frame/paths.h"
#include "frame/proxy_rules.h"
#include "frame/text_rules.h"

namespace {

// The scheme's own "scheme=host:port" entry wins and ends the search. Otherwise the last entry
// without a scheme is used. An empty host means no proxy. The port is read like atoi and clamped
// to 2147483647. An IPv6 host is given without its brackets, and an unclosed bracket gives no
// proxy.
TEST(ProxyServerList, PicksTheEntryForTheScheme) {
    struct Case {
        const char* list;
        const char* scheme;
        const char* host;
        uint32_t port;
    } cases[] = {
        {"ftp=f:21;http=p:8080;q:9", "http", "p", 8080},   // scheme entry wins
        {"q:9;http=p:8080;r:1", "http", "p", 8080},        // ... and stops the search
        {"q:9;r:1", "http", "r", 1},                       // last scheme-less entry
        {"p", "http", "p", 0},                             // no port
        {"HTTP=p:81", "http", "p", 81},                    // scheme case ignored
        {";;p:82;;", "http", "p", 82},                     // runs of ";"
        {"ftp=f:21", "http", "", 0},                       // nothing for http
        {"p: 83x", "http", "p", 83},                       // port read like atoi
        {"p:", "http", "p", 0},
        {"p:99999999999", "http", "p", 2147483647u},       // clamped, not undefined
        {"", "http", "", 0},
        {"http=[::1]:3128", "http", "::1", 3128},          // IPv6 literal in brackets
        {"[fd00::2]", "http", "fd00::2", 0},
        {"[fd00::2:3128", "http", "", 0},                  // unclosed: no proxy
    };
    for (const Case& c : cases) {
        ProxyAnswer a = ParseProxyServerList(c.list, c.scheme);
        EXPECT_EQ(a.host, c.host) << c.list;
        EXPECT_EQ(a.port, c.port) << c.list;
    }
}

// "<local>" matches only dotless hosts and only in that exact case. Other entries are wildcards,
// compared without regard to case against the host text including any ":port".
TEST(ProxyBypass, LocalAndWildcardPatterns) {
    struct Case {
        const char* host;
        std::vector<std::string> list;
        bool bypassed;
    } cases[] = {
        {"server1", {"<local>"}, true},
        {"a.b.c", {"<local>"}, false},              // not used as a wildcard either
        {"server1", {"<LOCAL>"}, false},            // exact text only
        {"a.b.c", {"*.B.c"}, true},
        {"a.b.c:8080", {"*.B.c"}, false},           // the port is part of the host text
        {"a.b.c:8080", {"*.b.c:*"}, true},
        {"x", {"y", "x"}, true},
        {"x", {}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsProxyBypassed(c.host, c.list), c.bypassed) << c.host;
    // Empty pieces between, before or after the ";" separators are dropped.
    EXPECT_EQ(SplitBypassList(";a;;b;"), (std::vector<std::string>{"a", "b"}));
}

// '*' matches any run, even an empty one, '?' exactly one character, and case is ignored. "abcbc"
// against "*bc" shows the star must move past the first "bc" at index 1 to reach the one that ends
// the text.
TEST(Wildcard, MatchTable) {
    struct Case {
        const char* text;
        const char* pattern;
        bool match;
    } cases[] = {
        {"", "", true},       {"", "*", true},        {"", "?", false},     {"a", "?", true},
        {"ab", "?", false},   {"abc", "a*", true},    {"abc", "*c", true},  {"abc", "*b", false},
        {"abc", "a*b*c", true}, {"aXbYc", "a*b*c", true}, {"abcbc", "*bc", true},
        {"ABC", "abc", true}, {"abc", "abcd", false}, {"abcd", "abc", false}, {"a.b", "a?b", true},
        {"mississippi", "m*iss*ppi", true}, {"mississippi", "m*iss*x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(WildcardMatch(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
}

// The result is the text between "://" and the next '/', port included. It is empty without "://"
// or when no host follows it.
TEST(ProxyUrl, HostPart) {
    EXPECT_EQ(HostPartOfUrl("http://a:81/x/y"), "a:81");
    EXPECT_EQ(HostPartOfUrl("http://a"), "a");
    EXPECT_EQ(HostPartOfUrl("a/b"), "");
    EXPECT_EQ(HostPartOfUrl("http:///x"), "");
}

// Both '\\' and '/' separate. A trailing separator is dropped before the last part is cut:
// "D:\\a\\" becomes "D:\\a" and then "D:\\". A drive root keeps its separator, while a bare root
// or a lone name has no folder.
TEST(Paths, FolderJoinStrip) {
    struct FolderCase {
        const wchar_t* path;
        const wchar_t* folder;
    } folders[] = {
        {L"D:\\f", L"D:\\"},   {L"D:\\a\\f", L"D:\\a"}, {L"f", L""},           {L"D:\\", L""},
        {L"D:/a/f", L"D:/a"},  {L"D:\\a\\", L"D:\\"},   {L"a/b\\c", L"a/b"},   {L"\\\\srv\\share\\f", L"\\\\srv\\share"},
        {L"D:/f", L"D:/"},     {L"", L""},
    };
    for (const FolderCase& c : folders) EXPECT_EQ(FolderOfPath(c.path), c.folder) << c.path;

    // A backslash is added only between a nonempty folder and a name when the folder does not
    // already end in '\\' or '/'.
    EXPECT_EQ(JoinPath(L"D:", L"f"), L"D:\\f");
    EXPECT_EQ(JoinPath(L"D:\\", L"f"), L"D:\\f");
    EXPECT_EQ(JoinPath(L"D:/x/", L"f"), L"D:/x/f");
    EXPECT_EQ(JoinPath(L"", L"f"), L"f");
    EXPECT_EQ(JoinPath(L"D:\\x", L""), L"D:\\x");
    // Only one trailing separator is removed, so "a//" keeps one.
    EXPECT_EQ(StripTrailingSeparator(L"a\\"), L"a");
    EXPECT_EQ(StripTrailingSeparator(L"a//"), L"a/");
    EXPECT_EQ(StripTrailingSeparator(L""), L"");
}

// Root names are matched case-sensitively, in short or long form. On failure the root is None, but
// the subkey still holds the text after the first backslash.
TEST(Paths, RegistryPath) {
    struct Case {
        const wchar_t* text;
        bool ok;
        RegistryRootName root;
        const wchar_t* subKey;
    } cases[] = {
        {L"HKLM", true, RegistryRootName::LocalMachine, L""},
        {L"HKCU\\Software\\P", true, RegistryRootName::CurrentUser, L"Software\\P"},
        {L"HKEY_CLASSES_ROOT\\x", true, RegistryRootName::ClassesRoot, L"x"},
        {L"HKEY_LOCAL_MACHINE\\", true, RegistryRootName::LocalMachine, L""},
        {L"hkcu\\x", false, RegistryRootName::None, L"x"},
        {L"HKU\\x", false, RegistryRootName::None, L"x"},
        {L"", false, RegistryRootName::None, L""},
    };
    for (const Case& c : cases) {
        RegistryPath p;
        EXPECT_EQ(ParseRegistryPath(c.text, p), c.ok) << c.text;
        EXPECT_EQ(p.root, c.root) << c.text;
        EXPECT_EQ(p.subKey, c.subKey) << c.text;
    }
    EXPECT_EQ(JoinRegistryKey(L"a", L""), L"a");
    EXPECT_EQ(JoinRegistryKey(L"a", L"b"), L"a\\b");
    EXPECT_EQ(JoinRegistryKey(L"", L"b"), L"b");  // a root alone: no leading backslash
}

// Passes http and https with a host, and mailto with an address, in any case. Refused are other
// schemes, paths, a leading space and any control character including DEL. Both overloads must
// agree.
TEST(WebAddress, OnlyWebSchemesPass) {
    struct Case {
        const char* address;
        bool web;
    } cases[] = {
        {"http://example.com/", true}, {"HTTPS://example.com", true}, {"mailto:a@b.c", true},
        {"file:///c:/windows/notepad.exe", false}, {"c:\\windows\\system32\\calc.exe", false},
        {"\\\\server\\share\\x.exe", false}, {"javascript:alert(1)", false}, {"http:", false},
        {"http:///c:/x.exe", false}, {" http://x", false}, {"mailto:", false}, {"", false},
        {"HTTPS://example.com/a?b=c", true}, {"mailto:someone@example.com", true},
        {"http://", false}, {"https://", false}, {"ftp://example.com/", false},
        {"calc.exe", false}, {"httpx://example.com/", false},
        // Control characters would reach the shell inside the argument.
        {"http://example.com/\n--flag", false}, {"http://example.com/\t", false},
        {"http://example.com/\x7f", false}, {"mailto:a@b.c\r", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsWebAddress(std::string(c.address)), c.web) << c.address;
        // Each ASCII char is widened by value, so both forms hold the same text.
        std::wstring wide(c.address, c.address + std::char_traits<char>::length(c.address));
        EXPECT_EQ(IsWebAddress(wide), c.web) << c.address;
    }
}

// Values are little-endian: bytes 02 03 give 0x0302. 1 + 2 + 8 reads use up all 11 bytes.
TEST(ByteReader, LittleEndianAndNeverPastTheEnd) {
    const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B};
    ByteReader in(bytes, sizeof bytes);
    uint8_t b = 0;
    uint16_t w = 0;
    uint32_t d = 0;
    uint64_t q = 0;
    ASSERT_TRUE(in.Byte(b));
    ASSERT_TRUE(in.U16(w));
    ASSERT_TRUE(in.U64(q));
    EXPECT_EQ(b, 0x01);
    EXPECT_EQ(w, 0x0302);
    EXPECT_EQ(q, 0x0B0A090807060504u);
    EXPECT_EQ(in.Remaining(), 0u);

    // A read that does not fit fails and leaves the position alone, so the
    // bytes that are there can still be read.
    ByteReader shortIn(bytes, 3);
    // Each failed read leaves the position at 0, so all three bytes stay readable afterwards.
    EXPECT_FALSE(shortIn.U32(d));
    EXPECT_FALSE(shortIn.U64(q));
    EXPECT_FALSE(shortIn.Skip(4));
    EXPECT_EQ(shortIn.Remaining(), 3u);
    ASSERT_TRUE(shortIn.U16(w));
    EXPECT_EQ(w, 0x0201);
    EXPECT_FALSE(shortIn.U16(w));
    ASSERT_TRUE(shortIn.Byte(b));
    EXPECT_FALSE(shortIn.Byte(b));

    // A null buffer of length 0 fails every read, but skipping nothing succeeds.
    ByteReader empty(nullptr, 0);
    EXPECT_FALSE(empty.Byte(b));
    EXPECT_TRUE(empty.Skip(0));
    // The free loaders read straight from a pointer, without any bounds of a reader.
    EXPECT_EQ(LoadU32(bytes), 0x04030201u);
    EXPECT_EQ(LoadU64(bytes + 1), 0x0908070605040302u);
}

}  // namespace
