// Where the host of an address stands, for the two places that look for it:
// the URL parsing of the HTTP client and the proxy rules. Platform-free.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The authority of an absolute address: the text after the first "://" up
// to the next "/", or to the end when no "/" follows. False when the address
// has no "://".
struct AuthorityRange {
    size_t schemeEnd = 0;  // where "://" starts: the scheme is the text before it
    size_t begin = 0;      // first character after "://"
    size_t end = 0;        // the "/" that ends it, or the address's length
};
bool FindAuthority(std::string_view address, AuthorityRange& range);

// "host:port" split at the first ":", or "[v6]:port" after the "]". Without
// a port separator the whole text is the host and hasPort is false; the
// port text is returned as written. A bracketed host is returned without its
// brackets. A "[" without its "]", anything but ":" after the "]", or
// brackets around anything but hex digits, ":" and "." leave the host
// empty, which every caller refuses.
struct HostAndPort {
    std::string host;
    std::string port;
    bool hasPort = false;
};
HostAndPort SplitHostPort(std::string_view text);

// The host as it is written in a Host header, a CONNECT target or an
// address: an IPv6 literal (a host with a ":") in brackets, others as they
// are.
std::string HostForAuthority(const std::string& host);

// host without the brackets around it, when it has them.
std::string StripHostBrackets(const std::string& host);
