// Fuzz target: the response-head parser, fed the input in pieces whose sizes
// come from the first bytes.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "net/http_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384 || size < 1)
        return 0;
    const size_t piece = data[0] % 16 + 1;
    data += 1;
    size -= 1;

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
