// Text rules of proxy auto-configuration: the ordered proxy list a script
// gives for an address, and the per-host key its answers are kept under.
// Platform-free.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "frame/proxy_rules.h"

// Entries taken from one list; a script that names more gets the first ones.
constexpr size_t kMaxProxyListEntries = 8;

// Reads the list a proxy auto-configuration script answers, in its order.
// Entries are separated by ";" and take the script's form ("PROXY a:8080",
// "HTTP a:8080", "DIRECT") or the system HTTP stack's form ("a:8080", also
// several separated by white space). IPv6 literals stand in brackets
// ("PROXY [fd00::1]:3128"). A direct entry is an answer with an empty host;
// an entry without a port has port 0. Entries the library cannot use (SOCKS,
// HTTPS, a malformed host or port) are left out, so an empty result means
// that nothing usable was named.
std::vector<ProxyAnswer> ParseProxyList(const std::string& text);

// "scheme://host:port" of an absolute address, lower case, with the
// scheme's default port filled in: the key under which the proxy found for
// one host serves every request to it. Empty when the address has no host.
std::string ProxyLookupKey(const std::string& url);

// What the script is asked about for an address: its scheme and authority
// only ("https://host:8443/"). Path and query stay private, and the answer
// holds for every address of that host.
std::string ProxyLookupUrl(const std::string& url);
