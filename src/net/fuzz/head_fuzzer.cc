// Fuzz target: the response-head parser, fed the input in pieces whose size
// comes from the first byte. The same byte may put a status line and a
// header name in front, so that the header rules are reached without a corpus.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "net/http_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384 || size < 1)
        return 0;
    static const char* const kPrefixes[] = {
        "",
        "",
        "HTTP/1.1 200 OK\r\n",
        "HTTP/1.1 302 Found\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length:",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding:",
        "HTTP/1.1 301 Moved\r\nLocation: ",
        "HTTP/1.1 307 X\r\nLocation: http://",
    };
    const size_t piece = data[0] % 16 + 1;
    std::string input = kPrefixes[(data[0] >> 4) % 8];
    input.append(reinterpret_cast<const char*>(data) + 1, size - 1);
    data = reinterpret_cast<const uint8_t*>(input.data());
    size = input.size();

    HeadParser parser;
    size_t pos = 0;
    try {
        while (pos < size && !parser.IsComplete()) {
            const size_t len = size - pos < piece ? size - pos : piece;
            const size_t used = parser.Feed(data + pos, len);
            if (used > len || (used < len && !parser.IsComplete()))
                __builtin_trap();
            pos += used;
            if (used < len)
                break;
        }
        if (parser.IsComplete()) {
            if (parser.Feed(data, size) != 0)
                __builtin_trap();
            if (parser.IsRedirect()) {
                try {
                    PrepareRedirect(parser, "", "", 0, false);
                } catch (const std::exception&) {
                }
            }
        }
    } catch (const std::exception&) {
        // Refused or malformed heads end here; the parser must stay failed.
        try {
            parser.Feed(data, size);
            __builtin_trap();
        } catch (const std::exception&) {
        }
    }
    return 0;
}
