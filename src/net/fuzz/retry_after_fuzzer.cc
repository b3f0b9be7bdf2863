// Fuzz target: the Retry-After value (seconds or an HTTP date).
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/retry_after.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 256)
        return 0;
    const std::string value(reinterpret_cast<const char*>(data), size);
    uint32_t delay = 0;
    // Any time of day now, and far ahead: the delay never leaves its range.
    for (const int64_t now : {int64_t{0}, int64_t{784111777}, int64_t{4102444800}}) {
        if (ParseRetryAfter(value, now, delay) && delay > kMaxRetryAfterSeconds)
            __builtin_trap();
    }
    return 0;
}
