#include "net/url.h"

#include <utility>

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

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
    for (char c : url) {
        if (IsControl(static_cast<unsigned char>(c)))
            return false;
    }

    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos || schemeEnd == 0)
        return false;

    ParsedURL parsed;
    parsed.scheme = url.substr(0, schemeEnd);
    const size_t authorityBegin = schemeEnd + 3;
    size_t pathBegin = url.find('/', authorityBegin);
    if (pathBegin == std::string::npos)
        pathBegin = url.size();

    // Only the authority can hold the port separator: a colon further on
    // belongs to the path or the query.
    const size_t colon = url.find(':', authorityBegin);
    if (colon != std::string::npos && colon < pathBegin) {
        parsed.host = url.substr(authorityBegin, colon - authorityBegin);
        uint32_t port = 0;
        for (size_t i = colon + 1; i < pathBegin; ++i) {
            const char c = url[i];
            if (c < '0' || c > '9')
                return false;
            port = port * 10 + static_cast<uint32_t>(c - '0');
            if (port > kMaxPort)
                return false;
        }
        parsed.port = port;
    } else {
        parsed.host = url.substr(authorityBegin, pathBegin - authorityBegin);
        parsed.port = kNoPort;
    }
    if (parsed.host.empty())
        return false;

    if (pathBegin < url.size())
        parsed.path = EscapeSpaces(url.substr(pathBegin));

    out = std::move(parsed);
    return true;
}
