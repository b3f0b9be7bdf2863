// A small GIF writer for the tests: builds files with a real LZW encoder,
// so fixtures are a few lines of pixel indices instead of opaque bytes.
#pragma once

#include "htmlview/gif_decoder.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace giftest {

struct Rgb {
    uint8_t red, green, blue;
};

// Distinct, repeatable colours; `seed` tells tables apart.
inline std::vector<Rgb> MakeColours(int bits, int seed = 0) {
    std::vector<Rgb> table(size_t{1} << bits);
    for (size_t i = 0; i < table.size(); ++i) {
        table[i] = {static_cast<uint8_t>(i * 7 + seed * 50), static_cast<uint8_t>(i * 13 + 1 + seed),
                    static_cast<uint8_t>(i * 29 + 2 + seed * 3)};
    }
    return table;
}

struct LzwOptions {
    int minCodeSize = 8;
    // Clear the table when it is full (as most encoders do); false keeps
    // emitting 12-bit codes against a full table, which decoders must accept.
    bool clearWhenFull = true;
};

// LZW-compresses palette indices into the GIF code stream (before it is cut
// into sub-blocks). Keeps a mirror of the decoder's table count and code size,
// so the code widths always match what a decoder expects.
inline std::vector<uint8_t> LzwEncode(const std::vector<uint8_t>& indices, LzwOptions options = {}) {
    const int clear = 1 << options.minCodeSize;
    const int end = clear + 1;
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int accBits = 0;

    std::map<std::pair<int, int>, int> dictionary;
    int nextCode = 0;      // encoder's next free code
    int decoderCount = 0;  // decoder's table count
    int codeSize = 0;
    bool firstAfterClear = true;

    auto put = [&](int code) {
        acc |= static_cast<uint32_t>(code) << accBits;
        accBits += codeSize;
        while (accBits >= 8) {
            out.push_back(static_cast<uint8_t>(acc & 0xFF));
            acc >>= 8;
            accBits -= 8;
        }
    };
    // A data code as the decoder sees it: every one after the first adds an entry.
    auto putData = [&](int code) {
        put(code);
        if (!firstAfterClear && decoderCount < 4096) {
            ++decoderCount;
            if (decoderCount == (1 << codeSize) && codeSize < 12) ++codeSize;
        }
        firstAfterClear = false;
    };
    auto reset = [&]() {
        dictionary.clear();
        nextCode = clear + 2;
        decoderCount = clear + 2;
        codeSize = options.minCodeSize + 1;
        firstAfterClear = true;
    };

    codeSize = options.minCodeSize + 1;
    put(clear);
    reset();
    int current = -1;
    for (uint8_t value : indices) {
        const int c = value;
        if (current < 0) {
            current = c;
            continue;
        }
        auto found = dictionary.find({current, c});
        if (found != dictionary.end()) {
            current = found->second;
            continue;
        }
        putData(current);
        if (nextCode < 4096) {
            dictionary[{current, c}] = nextCode++;
        } else if (options.clearWhenFull) {
            put(clear);
            reset();
        }
        current = c;
    }
    if (current >= 0) putData(current);
    put(end);
    if (accBits > 0) out.push_back(static_cast<uint8_t>(acc & 0xFF));
    return out;
}

struct GifSpec {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> indices;  // width x height, top row first
    int globalBits = 0;            // 0: no global colour table
    std::vector<Rgb> globalColours;  // empty: MakeColours(globalBits, 0)
    int localBits = 0;             // 0: no local colour table
    std::vector<Rgb> localColours;   // empty: MakeColours(localBits, 1)
    bool interlaced = false;
    int minCodeSize = 0;           // 0: the usual choice for the table size
    bool clearWhenFull = true;
    size_t subBlockSize = 255;
    std::vector<std::vector<uint8_t>> extensions;  // whole blocks, before the image
    std::vector<uint8_t> afterImage;               // bytes between the image and the trailer
};

// Rows in the order an interlaced file stores them.
inline std::vector<uint32_t> InterlacedRowOrder(uint32_t height) {
    std::vector<uint32_t> order;
    const uint32_t start[4] = {0, 4, 2, 1};
    const uint32_t step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (uint32_t row = start[pass]; row < height; row += step[pass]) order.push_back(row);
    return order;
}

inline void PutWord(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

inline void PutTable(std::vector<uint8_t>& out, const std::vector<Rgb>& colours) {
    for (const Rgb& c : colours) {
        out.push_back(c.red);
        out.push_back(c.green);
        out.push_back(c.blue);
    }
}

// Splits bytes into data sub-blocks, with the terminating empty block.
inline void PutSubBlocks(std::vector<uint8_t>& out, const std::vector<uint8_t>& data,
                         size_t blockSize) {
    for (size_t pos = 0; pos < data.size(); pos += blockSize) {
        const size_t n = std::min(blockSize, data.size() - pos);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(pos),
                   data.begin() + static_cast<std::ptrdiff_t>(pos + n));
    }
    out.push_back(0);
}

// The image part only: descriptor, local table, code size and data.
inline std::vector<uint8_t> WriteImage(const GifSpec& spec) {
    std::vector<uint8_t> out;
    out.push_back(0x2C);
    PutWord(out, 0);
    PutWord(out, 0);
    PutWord(out, spec.width);
    PutWord(out, spec.height);
    uint8_t packed = spec.interlaced ? 0x40 : 0;
    if (spec.localBits) packed |= static_cast<uint8_t>(0x80 | (spec.localBits - 1));
    out.push_back(packed);
    if (spec.localBits)
        PutTable(out, spec.localColours.empty() ? MakeColours(spec.localBits, 1) : spec.localColours);

    const int tableBits = spec.localBits ? spec.localBits : spec.globalBits;
    const int minCodeSize = spec.minCodeSize ? spec.minCodeSize : (tableBits < 2 ? 2 : tableBits);
    out.push_back(static_cast<uint8_t>(minCodeSize));

    std::vector<uint8_t> ordered;
    if (spec.interlaced) {
        for (uint32_t row : InterlacedRowOrder(spec.height)) {
            auto first = spec.indices.begin() + static_cast<std::ptrdiff_t>(size_t{row} * spec.width);
            ordered.insert(ordered.end(), first, first + spec.width);
        }
    } else {
        ordered = spec.indices;
    }
    PutSubBlocks(out, LzwEncode(ordered, {minCodeSize, spec.clearWhenFull}), spec.subBlockSize);
    return out;
}

inline std::vector<uint8_t> WriteGif(const GifSpec& spec) {
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    PutWord(out, spec.width);
    PutWord(out, spec.height);
    out.push_back(spec.globalBits ? static_cast<uint8_t>(0x80 | 0x70 | (spec.globalBits - 1)) : 0);
    out.push_back(0);  // background colour
    out.push_back(0);  // aspect ratio
    if (spec.globalBits)
        PutTable(out, spec.globalColours.empty() ? MakeColours(spec.globalBits, 0) : spec.globalColours);
    for (const auto& block : spec.extensions) out.insert(out.end(), block.begin(), block.end());
    const std::vector<uint8_t> image = WriteImage(spec);
    out.insert(out.end(), image.begin(), image.end());
    out.insert(out.end(), spec.afterImage.begin(), spec.afterImage.end());
    out.push_back(0x3B);
    return out;
}

// Graphic control extension naming a transparent index.
inline std::vector<uint8_t> TransparencyExtension(uint8_t index) {
    return {0x21, 0xF9, 4, 0x01, 0, 0, index, 0};
}

// Pixel indices of a repeatable test picture.
inline std::vector<uint8_t> Pattern(uint32_t width, uint32_t height, int bits, uint32_t seed = 1) {
    std::vector<uint8_t> pixels(size_t{width} * height);
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < pixels.size(); ++i) {
        // Runs of repeated values mixed with noise, so the LZW table fills with
        // long strings as well as literals.
        state = state * 1103515245u + 12345u;
        const uint32_t noise = (state >> 16) & 7;
        const uint32_t value = noise < 5 ? (i / 3 + i / width) : (state >> 20);
        pixels[i] = static_cast<uint8_t>(value & ((1u << bits) - 1));
    }
    return pixels;
}

// Palette indices back out of the decoder's packed, padded rows.
inline std::vector<uint8_t> Unpack(const GifImage& image) {
    std::vector<uint8_t> indices;
    const uint32_t bpp = image.bitsPerPixel;
    const uint32_t perByte = 8 / bpp;
    const uint8_t mask = static_cast<uint8_t>((1u << bpp) - 1);
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* row = image.pixels.data() + size_t{y} * image.stride;
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint32_t shift = 8 - bpp * (x % perByte + 1);
            indices.push_back(static_cast<uint8_t>((row[x / perByte] >> shift) & mask));
        }
    }
    return indices;
}

}  // namespace giftest
