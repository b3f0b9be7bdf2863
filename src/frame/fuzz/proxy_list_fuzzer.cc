// Fuzz target: the proxy list of an auto-configuration answer. Any text
// gives at most kMaxProxyListEntries entries, each direct or a host that
// can stand in a request line with a port in range; the lookup key and
// address of any text never throw.
#include <cstddef>
#include <cstdint>
#include <string>

#include "frame/proxy_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);

    const std::vector<ProxyAnswer> list = ParseProxyList(text);
    if (list.size() > kMaxProxyListEntries) __builtin_trap();
    for (const ProxyAnswer& entry : list) {
        if (entry.port > 65535) __builtin_trap();
        if (entry.host.empty() && entry.port != 0) __builtin_trap();
        for (const char c : entry.host) {
            if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '@' || c == '[' || c == ']' || c == ';')
                __builtin_trap();
        }
    }

    const std::string key = ProxyLookupKey(text);
    const std::string lookup = ProxyLookupUrl(text);
    if (!key.empty() && key.find("://") == std::string::npos) __builtin_trap();
    if (!lookup.empty() && lookup.back() != '/') __builtin_trap();
    return 0;
}
