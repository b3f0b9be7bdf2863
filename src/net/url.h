// Splitting of absolute URLs into scheme, host, port and path.
//
// Platform-free.
#pragma once

#include <cstdint>
#include <string>

// Port value of a URL that names no port.
constexpr uint32_t kNoPort = 0xFFFFFFFFu;

// Largest port a URL may name.
constexpr uint32_t kMaxPort = 65535;

struct ParsedURL {
    std::string scheme;     // text before "://", as written
    std::string host;       // never empty after a successful parse
    uint32_t port = kNoPort;
    std::string path;       // from the first "/" after the host (query
                            // included), spaces as "%20"; empty if none

    bool HasPort() const { return port != kNoPort; }
};

// Splits url. Returns false (and leaves out unspecified) when it has no
// "://", an empty scheme, an empty host, a port that is not a decimal number
// up to kMaxPort, or a control character anywhere (a CR or LF would
// otherwise end up as a line break in the request head).
//
// The port separator is the first ":" of the authority (the text before the
// first "/"); a ":" in the path or query is part of the path.
bool ParseURL(const std::string& url, ParsedURL& out);

// url with every space replaced by "%20" (the only character escaped).
std::string EscapeSpaces(const std::string& url);
