// Proxy record of a checker (news or update) and the text rules of the
// system proxy configuration: server lists, bypass lists and their wildcard
// patterns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ProxySettings {
    std::string host;          // explicit proxy host
    uint32_t port = 0;         // explicit proxy port
    bool preResolve = true;    // resolve the origin host before going through the proxy
    bool set = false;          // the application set the proxy explicitly
    uint32_t timeoutMs = 30000;
};

// Host and port of a proxy; an empty host means a direct connection and
// port 0 that the setting named no port.
struct ProxyAnswer {
    std::string host;
    uint32_t port = 0;
};

// Where one attempt of a request connects: a proxy, or the origin itself.
struct ProxyChoice {
    std::string host;  // empty: connect directly
    uint32_t port = 0;
    bool preResolve = true;  // resolve the origin host before going through the proxy
};

// Picks the entry for `scheme` from a server list such as
// "ftp=f:21;http=p:8080;q:9". An entry for the scheme wins over entries
// without one; among those the last one wins.
ProxyAnswer ParseProxyServerList(const std::string& list, const std::string& scheme);

// Splits a bypass text at ";", skipping empty parts.
std::vector<std::string> SplitBypassList(const std::string& text);

// "*" matches any run (also empty), "?" one character; ASCII case ignored.
bool WildcardMatch(const std::string& text, const std::string& pattern);

// "<local>" bypasses hosts without a dot; other patterns are wildcards.
bool IsProxyBypassed(const std::string& host, const std::vector<std::string>& bypassList);

// The text after "://" up to the next "/" (a port stays in it); empty
// when the URL has no "://".
std::string HostPartOfUrl(const std::string& url);

// Reads a decimal number the way the C library's atoi does: leading white
// space and a sign accepted, stops at the first other character, no digits
// give 0. Out-of-range values are clamped instead of being undefined.
long ParseLeadingInt(const std::string& text);
