// Fuzz target: the chunk filter, fed the input in pieces whose sizes come
// from the first byte; the payload must not depend on how the body is split.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "net/chunk_filter.h"

namespace {

// Decodes body in pieces of the given size; returns false on a protocol
// error.
bool Decode(const uint8_t* body, size_t size, size_t piece, std::string& payload, bool& complete) {
    ChunkFilter filter;
    std::vector<uint8_t> buf;
    try {
        for (size_t pos = 0; pos < size; pos += piece) {
            const size_t len = size - pos < piece ? size - pos : piece;
            buf.assign(body + pos, body + pos + len);
            const size_t kept = filter.Filter(buf.data(), buf.size());
            if (kept > len)
                __builtin_trap();
            payload.append(reinterpret_cast<const char*>(buf.data()), kept);
        }
    } catch (const std::exception&) {
        if (!filter.HasFailed())
            __builtin_trap();
        return false;
    }
    complete = filter.IsComplete();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384 || size < 1)
        return 0;
    const size_t piece = data[0] % 32 + 1;
    data += 1;
    size -= 1;

    std::string whole, split;
    bool wholeComplete = false, splitComplete = false;
    const bool wholeOk = Decode(data, size, size ? size : 1, whole, wholeComplete);
    const bool splitOk = Decode(data, size, piece, split, splitComplete);
    if (wholeOk != splitOk)
        __builtin_trap();
    if (wholeOk && (whole != split || wholeComplete != splitComplete))
        __builtin_trap();
    return 0;
}
