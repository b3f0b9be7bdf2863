/*
 * Text parsing for the system proxy configuration. It picks a scheme's server from a server list,
 * splits and matches bypass patterns, and cuts the authority out of a URL. It also holds the
 * atoi-like number reader that ParseProxyServerList uses for ports. Each function works on its
 * arguments alone and keeps no state.
 */
#include "frame/proxy_rules.h"

#include <climits>

#include "frame/host_port.h"
#include "frame/text_rules.h"

long ParseLeadingInt(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Holding the value at INT_MAX + 1 lets a negative number reach exactly INT_MIN.
        // "-2147483648" saturates to 2147483648 and negates to INT_MIN, while "99999999999" ends
        // at INT_MAX.
        if (value > INT_MAX) value = static_cast<long long>(INT_MAX) + 1;  // saturate
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    return static_cast<long>(value);
}

ProxyAnswer ParseProxyServerList(const std::string& list, const std::string& scheme) {
    ProxyAnswer answer;
    size_t pos = 0;
    while (pos < list.size()) {
        size_t end = list.find(';', pos);
        if (end == std::string::npos) end = list.size();
        std::string entry = list.substr(pos, end - pos);
        pos = end + 1;
        if (entry.empty()) continue;  // runs of ";"

        std::string entryScheme;
        std::string address = entry;
        size_t eq = entry.find('=');
        if (eq != std::string::npos) {
            entryScheme = entry.substr(0, eq);
            address = entry.substr(eq + 1);
        }
        const HostAndPort parts = SplitHostPort(address);
        // A port text such as "8080x" reads as 8080, and one without digits as 0.
        const uint32_t port = parts.hasPort ? static_cast<uint32_t>(ParseLeadingInt(parts.port)) : 0;
        if (entryScheme.empty() || EqualsIgnoreAsciiCase(entryScheme, scheme)) {
            answer.host = parts.host;
            answer.port = port;
            // A scheme entry ends the search at once, while an entry without a scheme may be
            // overwritten later. For "ftp=f:21;http=p:8080;q:9", scheme http stops at p:8080,
            // while https passes both named entries and ends with q:9.
            if (!entryScheme.empty()) break;
        }
    }
    return answer;
}

std::vector<std::string> SplitBypassList(const std::string& text) {
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(';', pos);
        if (end == std::string::npos) end = text.size();
        if (end > pos) parts.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return parts;
}

bool WildcardMatch(const std::string& text, const std::string& pattern) {
    // Iterative matcher with one back-tracking point: the latest "*".
    size_t t = 0, p = 0;
    size_t starP = std::string::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || AsciiLower(pattern[p]) == AsciiLower(text[t]))) {
            ++p;
            ++t;
        } else if (starP != std::string::npos) {
            // On a mismatch, the latest "*" absorbs one more text character and matching restarts
            // right after it. For "abc" against "a*c", the "*" first takes nothing and "b" fails
            // against "c"; then it takes "b" and "c" matches.
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool IsProxyBypassed(const std::string& host, const std::vector<std::string>& bypassList) {
    for (const std::string& pattern : bypassList) {
        // The "<local>" marker is compared case-sensitively and never reaches the wildcard
        // matcher.
        if (pattern == "<local>") {
            if (host.find('.') == std::string::npos) return true;
            continue;
        }
        if (WildcardMatch(host, pattern)) return true;
    }
    return false;
}

std::string HostPartOfUrl(const std::string& url) {
    AuthorityRange authority;
    if (!FindAuthority(url, authority)) return std::string();
    return url.substr(authority.begin, authority.end - authority.begin);
}
