// Fuzz target: URL splitting and request texts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/http_message.h"
#include "net/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    const std::string url(reinterpret_cast<const char*>(data), size);
    ParsedURL parsed;
    if (ParseURL(url, parsed)) {
        if (parsed.host.empty() || (parsed.HasPort() && parsed.port > kMaxPort))
            __builtin_trap();
        if (!parsed.path.empty() && parsed.path[0] != '/')
            __builtin_trap();
    }
    PreparedRequest request;
    if (PrepareRequest(url, "fuzz", "proxy", 8080, size % 2 == 0, request)) {
        // A request head never holds a line break that the caller put there:
        // exactly one blank line, at the end.
        const std::string& text = request.directRequest;
        if (text.find("\r\n\r\n") != text.size() - 4)
            __builtin_trap();
        if (request.proxyRequest.find("\r\n\r\n") != request.proxyRequest.size() - 4)
            __builtin_trap();
    }
    return 0;
}
