#include "frame/host_port.h"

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
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        parts.host = std::string(text);
        return parts;
    }
    parts.host = std::string(text.substr(0, colon));
    parts.port = std::string(text.substr(colon + 1));
    parts.hasPort = true;
    return parts;
}
