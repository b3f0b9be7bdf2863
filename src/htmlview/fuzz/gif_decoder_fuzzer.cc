// Fuzz target for the GIF decoder.
//
// The first byte picks the framing: odd values feed the rest as a whole
// file; even values put it behind a fixed header, colour table and image
// descriptor, so most inputs reach the LZW decoder at once. The second byte
// of that framing chooses the table size, the interlace flag and the
// minimum code size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "htmlview/gif_decoder.h"

namespace {
constexpr size_t kMaxInput = 64 * 1024;
constexpr uint64_t kFuzzMaxPixels = uint64_t{1} << 20;  // keeps each run fast
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > kMaxInput) return 0;
    GifImage image;
    int subBlocks = 0;
    auto stopAfterMany = [&subBlocks] { return ++subBlocks > 1000; };

    if (data[0] & 1) {
        DecodeGif(data + 1, size - 1, image, stopAfterMany, kFuzzMaxPixels);
        return 0;
    }
    const uint8_t shape = data[1];
    const int tableBits = (shape & 7) + 1;
    const bool interlaced = (shape & 8) != 0;
    const uint8_t literalBits = static_cast<uint8_t>(((shape >> 4) & 7) + 1);
    const uint8_t width = static_cast<uint8_t>(17 + (shape >> 7) * 100);
    std::vector<uint8_t> file = {'G', 'I', 'F', '8', '9', 'a', width, 0, 13, 0,
                                 static_cast<uint8_t>(0x80 | (tableBits - 1)), 0, 0};
    for (int i = 0; i < (3 << tableBits); ++i) file.push_back(static_cast<uint8_t>(i));
    const uint8_t descriptor[] = {0x2C, 0, 0, 0, 0, width, 0, 13, 0,
                                  static_cast<uint8_t>(interlaced ? 0x40 : 0), literalBits};
    file.insert(file.end(), descriptor, descriptor + sizeof descriptor);
    file.insert(file.end(), data + 2, data + size);
    DecodeGif(file.data(), file.size(), image, stopAfterMany, kFuzzMaxPixels);
    if (!image.pixels.empty() && image.pixels.size() != size_t{image.stride} * image.height) __builtin_trap();
    return 0;
}
