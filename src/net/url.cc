#include "net/url.h"

#include <string_view>
#include <utility>

#include "frame/host_port.h"
#include "frame/text_rules.h"

std::string EscapeSpaces(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == ' ')
            out += "%20";
        else
            out += c;
    }
    return out;
}

bool ParseURL(const std::string& url, ParsedURL& out) {
    if (HasAsciiControl(url))
        return false;

    AuthorityRange authority;
    if (!FindAuthority(url, authority) || authority.schemeEnd == 0)
        return false;

    ParsedURL parsed;
    parsed.scheme = url.substr(0, authority.schemeEnd);
    const size_t pathBegin = authority.end;

    // Only the authority can hold the port separator: a colon further on
    // belongs to the path or the query.
    const HostAndPort parts =
        SplitHostPort(std::string_view(url).substr(authority.begin, pathBegin - authority.begin));
    parsed.host = parts.host;
    if (parts.hasPort) {
        uint32_t port = 0;
        for (const char c : parts.port) {
            if (c < '0' || c > '9')
                return false;
            port = port * 10 + static_cast<uint32_t>(c - '0');
            if (port > kMaxPort)
                return false;
        }
        parsed.port = port;
    }
    if (parsed.host.empty())
        return false;

    if (pathBegin < url.size())
        parsed.path = EscapeSpaces(url.substr(pathBegin));

    out = std::move(parsed);
    return true;
}
