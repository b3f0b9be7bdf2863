/*
 * Finds and splits the host part of addresses: FindAuthority marks where the authority of an
 * absolute address starts and ends, SplitHostPort breaks authority text into host and port, and
 * HostForAuthority and StripHostBrackets add or remove the brackets an IPv6 literal needs.
 */
#include "frame/host_port.h"

namespace {

bool IsLiteralV6Character(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
           c == '.';
}

}  // namespace

bool FindAuthority(std::string_view address, AuthorityRange& range) {
    const size_t schemeEnd = address.find("://");
    if (schemeEnd == std::string_view::npos) return false;
    range.schemeEnd = schemeEnd;
    range.begin = schemeEnd + 3;
    range.end = address.find('/', range.begin);
    if (range.end == std::string_view::npos) range.end = address.size();
    return true;
}

HostAndPort SplitHostPort(std::string_view text) {
    HostAndPort parts;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos) return parts;
        const std::string_view inside = text.substr(1, close - 1);
        if (inside.empty()) return parts;
        for (const char c : inside) {
            if (!IsLiteralV6Character(c)) return parts;
        }
        const std::string_view rest = text.substr(close + 1);
        // Example: "[::1]:8080" gives host "::1" and port "8080"; "[::1]x" leaves the host empty.
        if (!rest.empty() && rest.front() != ':') return parts;
        parts.host = std::string(inside);
        if (!rest.empty()) {
            parts.port = std::string(rest.substr(1));
            parts.hasPort = true;
        }
        return parts;
    }
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        parts.host = std::string(text);
        return parts;
    }
    // Splits at the first colon, so "a:b:c" gives host "a" and port "b:c", and "h:" gives an empty
    // port with hasPort still true.
    parts.host = std::string(text.substr(0, colon));
    parts.port = std::string(text.substr(colon + 1));
    parts.hasPort = true;
    return parts;
}

std::string HostForAuthority(const std::string& host) {
    if (host.find(':') == std::string::npos) return host;
    return "[" + host + "]";
}

std::string StripHostBrackets(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}
