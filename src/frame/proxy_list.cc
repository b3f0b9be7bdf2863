/*
 * Reads the answers of proxy auto-configuration scripts and builds the per-host text used to ask a
 * script and to key its answers. ParseProxyList splits the answer at ";" and classifies each entry
 * by its first word. It checks every address through ParseProxyAddress, and Append together with
 * the loop condition caps the list at kMaxProxyListEntries. ProxyLookupKey and ProxyLookupUrl both
 * cut an address to its authority and strip user information. The first yields a lower-case key
 * with a port, the second the scheme and authority as written.
 */
#include "frame/proxy_list.h"

#include <cstdint>

#include "frame/host_port.h"
#include "frame/text_rules.h"

namespace {

constexpr uint32_t kMaxPort = 65535;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsSpace(text[begin])) ++begin;
    while (end > begin && IsSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::vector<std::string> SplitAtSpace(const std::string& text) {
    std::vector<std::string> words;
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && IsSpace(text[pos])) ++pos;
        size_t end = pos;
        while (end < text.size() && !IsSpace(text[end])) ++end;
        if (end > pos) words.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return words;
}

// A host name goes into request lines and CONNECT targets: letters,
// digits, "-", "." and "_" only (an IPv6 literal has been checked by
// SplitHostPort already).
bool IsPlainHostName(const std::string& host) {
    if (host.empty()) return false;
    for (const char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.' || c == '_';
        // Any character outside the set, such as a space, ":" or "%", refuses the whole name.
        if (!ok) return false;
    }
    return true;
}

// "host", "host:port" or "[v6]:port"; false when it cannot be used.
bool ParseProxyAddress(const std::string& address, ProxyAnswer& answer) {
    const HostAndPort parts = SplitHostPort(address);
    // A bracketed address skips the character check, as its host is an IPv6 literal.
    const bool bracketed = !address.empty() && address.front() == '[';
    if (parts.host.empty() || (!bracketed && !IsPlainHostName(parts.host))) return false;
    uint32_t port = 0;
    if (parts.hasPort) {
        // At most five digits keep port * 10 far inside uint32_t. The largest such value, 99999,
        // is then refused as above 65535, and an explicit port 0 is refused too.
        if (parts.port.empty() || parts.port.size() > 5) return false;
        for (const char c : parts.port) {
            if (c < '0' || c > '9') return false;
            port = port * 10 + static_cast<uint32_t>(c - '0');
        }
        if (port == 0 || port > kMaxPort) return false;
    }
    answer.host = parts.host;
    answer.port = port;
    return true;
}

void Append(std::vector<ProxyAnswer>& list, const ProxyAnswer& answer) {
    if (list.size() < kMaxProxyListEntries) list.push_back(answer);
}

}  // namespace

std::vector<ProxyAnswer> ParseProxyList(const std::string& text) {
    std::vector<ProxyAnswer> list;
    size_t pos = 0;
    // Letting pos equal the size gives a text ending in ";" one more, empty part, which is
    // skipped. The loop also stops as soon as the list is full.
    while (pos <= text.size() && list.size() < kMaxProxyListEntries) {
        size_t end = text.find(';', pos);
        if (end == std::string::npos) end = text.size();
        const std::vector<std::string> words = SplitAtSpace(Trim(text.substr(pos, end - pos)));
        pos = end + 1;
        if (words.empty()) continue;

        const std::string& first = words[0];
        if (EqualsIgnoreAsciiCase(first, "DIRECT")) {
            // DIRECT followed by anything more is dropped rather than read as direct.
            if (words.size() == 1) Append(list, ProxyAnswer());
        } else if (EqualsIgnoreAsciiCase(first, "PROXY") || EqualsIgnoreAsciiCase(first, "HTTP")) {
            ProxyAnswer answer;
            // A proxy entry must be exactly the keyword and one address, so "PROXY a:1 b:2" yields
            // nothing.
            if (words.size() == 2 && ParseProxyAddress(words[1], answer)) Append(list, answer);
        } else if (EqualsIgnoreAsciiCase(first, "SOCKS") || EqualsIgnoreAsciiCase(first, "SOCKS4") ||
                   EqualsIgnoreAsciiCase(first, "SOCKS5") || EqualsIgnoreAsciiCase(first, "HTTPS")) {
            // Proxies the library does not speak to.
        } else {
            // In the system stack's form every word is an address, so "a:8080 b:3128" gives two
            // entries, and unusable words are skipped one by one.
            for (const std::string& word : words) {
                ProxyAnswer answer;
                if (ParseProxyAddress(word, answer)) Append(list, answer);
            }
        }
    }
    return list;
}

std::string ProxyLookupKey(const std::string& url) {
    AuthorityRange authority;
    if (!FindAuthority(url, authority)) return std::string();
    const std::string scheme = ToAsciiLower(url.substr(0, authority.schemeEnd));
    std::string hostPort = url.substr(authority.begin, authority.end - authority.begin);
    const size_t query = hostPort.find_first_of("?#");
    if (query != std::string::npos) hostPort.erase(query);
    const size_t at = hostPort.rfind('@');
    // The last "@" ends the user information, so a password containing "@" is dropped with it.
    if (at != std::string::npos) hostPort.erase(0, at + 1);
    const HostAndPort parts = SplitHostPort(hostPort);
    if (parts.host.empty()) return std::string();
    std::string port = parts.hasPort ? parts.port : std::string();
    if (port.empty()) port = scheme == "https" ? "443" : "80";
    return scheme + "://" + HostForAuthority(ToAsciiLower(parts.host)) + ":" + port;
}

std::string ProxyLookupUrl(const std::string& url) {
    AuthorityRange authority;
    if (!FindAuthority(url, authority)) return std::string();
    std::string hostPort = url.substr(authority.begin, authority.end - authority.begin);
    const size_t query = hostPort.find_first_of("?#");
    if (query != std::string::npos) hostPort.erase(query);
    const size_t at = hostPort.rfind('@');
    if (at != std::string::npos) hostPort.erase(0, at + 1);  // no user name or password to the script
    return url.substr(0, authority.begin) + hostPort + "/";
}
