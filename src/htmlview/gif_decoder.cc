#include "htmlview/gif_decoder.h"

#include <array>
#include <cstdint>
#include <memory>
#include <exception>
#include <utility>

#include "frame/byte_reader.h"

namespace {

constexpr int LZ_BITS = 12;                          // largest code size
constexpr int LZ_MAX_CODE = (1 << LZ_BITS) - 1;      // 4095
constexpr int LZ_TABLE_SIZE = LZ_MAX_CODE + 1;       // 4096 codes
constexpr int kNoCode = -1;
constexpr int kMaxLiteralBits = 8;

constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kColourTableFlag = 0x80;
constexpr uint8_t kInterlaceFlag = 0x40;
constexpr uint8_t kColourTableSizeMask = 0x07;

bool ReadColourTable(ByteReader& in, int bits, std::vector<GifPaletteEntry>& table) {
    const size_t entries = size_t{1} << bits;
    const uint8_t* rgb;
    if (!in.Span(entries * 3, rgb)) return false;
    table.resize(entries);
    for (size_t i = 0; i < entries; ++i) {
        table[i].red = rgb[3 * i];
        table[i].green = rgb[3 * i + 1];
        table[i].blue = rgb[3 * i + 2];
        table[i].reserved = 0;
    }
    return true;
}

// Skips the sub-blocks of an extension up to the terminating empty one.
bool SkipSubBlocks(ByteReader& in) {
    for (;;) {
        uint8_t size;
        if (!in.Byte(size)) return false;
        if (size == 0) return true;
        if (!in.Skip(size)) return false;
    }
}

uint16_t DepthForTableBits(int bits) {
    if (bits == 1) return 1;
    if (bits <= 4) return 4;  // 2-bit images are widened: screens take 1, 4 or 8
    return 8;
}

// Places decoded pixels, in the order of the data, into the padded rows;
// interlaced images arrive in the four GIF passes.
class RowWriter {
public:
    RowWriter(GifImage& image, bool interlaced, int tableBits)
        : image_(image), interlaced_(interlaced),
          indexMask_(static_cast<uint8_t>((1u << tableBits) - 1)) {}

    void Put(uint8_t index) {
        if (row_ >= image_.height) return;  // pixels beyond the image are dropped
        index &= indexMask_;
        uint8_t* line = image_.pixels.data() + size_t{row_} * image_.stride;
        switch (image_.bitsPerPixel) {
        case 8:
            line[x_] = index;
            break;
        case 4:
            line[x_ >> 1] |= static_cast<uint8_t>(index << ((x_ & 1) ? 0 : 4));
            break;
        default:
            line[x_ >> 3] |= static_cast<uint8_t>(index << (7 - (x_ & 7)));
            break;
        }
        if (++x_ == image_.width) {
            x_ = 0;
            NextRow();
        }
    }

private:
    void NextRow() {
        if (!interlaced_) {
            ++row_;
            return;
        }
        static constexpr uint32_t kPassStart[4] = {0, 4, 2, 1};
        static constexpr uint32_t kPassStep[4] = {8, 8, 4, 2};
        row_ += kPassStep[pass_];
        while (row_ >= image_.height && pass_ < 3) {
            ++pass_;
            row_ = kPassStart[pass_];
        }
    }

    GifImage& image_;
    bool interlaced_;
    uint8_t indexMask_;
    uint32_t x_ = 0;
    uint32_t row_ = 0;
    int pass_ = 0;
};

// Variable-length-code LZW of GIF89a. Codes are taken least significant bit
// first from an accumulator the data sub-blocks are fed into, so a code that
// straddles two sub-blocks simply waits for the next one.
class LzwDecoder {
public:
    LzwDecoder(int literalBits, RowWriter& out)
        : literalBits_(literalBits), clearCode_(1 << literalBits), endCode_(clearCode_ + 1),
          firstFree_(clearCode_ + 2), out_(out) {
        for (int c = 0; c < clearCode_; ++c) table_[c] = static_cast<uint32_t>(c);
        Reset();
    }

    // Feeds one data sub-block. False on an invalid code.
    bool Feed(const uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            if (ended_) return true;  // the end code was seen: the rest is ignored
            bits_ |= uint32_t{bytes[i]} << bitCount_;
            bitCount_ += 8;
            while (!ended_ && bitCount_ >= codeSize_) {
                const int code = static_cast<int>(bits_ & ((1u << codeSize_) - 1));
                bits_ >>= codeSize_;
                bitCount_ -= codeSize_;
                if (!Decode(code)) return false;
            }
        }
        return true;
    }

private:
    void Reset() {
        count_ = firstFree_;
        codeSize_ = literalBits_ + 1;
        previous_ = kNoCode;
    }

    int Prefix(uint32_t entry) const { return static_cast<int>(entry >> literalBits_) - 1; }
    uint8_t Last(uint32_t entry) const {
        return static_cast<uint8_t>(entry & ((1u << literalBits_) - 1));
    }

    void Add(int prefix, uint8_t last) {
        if (count_ >= LZ_TABLE_SIZE) return;  // a full table takes no more codes
        table_[count_++] = (static_cast<uint32_t>(prefix + 1) << literalBits_) | last;
        if (count_ == (1 << codeSize_) && codeSize_ < LZ_BITS) ++codeSize_;
    }

    // Writes the string of `code`, unwinding its prefixes on a bounded stack.
    bool Output(int code) {
        int depth = 0;
        for (int c = code; c != kNoCode; c = Prefix(table_[c])) {
            if (depth == LZ_TABLE_SIZE) return false;  // cannot happen with a sound table
            stack_[depth++] = Last(table_[c]);
        }
        firstChar_ = stack_[depth - 1];
        while (depth > 0) out_.Put(stack_[--depth]);
        return true;
    }

    bool Decode(int code) {
        if (code == clearCode_) {
            Reset();
            return true;
        }
        if (code == endCode_) {
            ended_ = true;
            return true;
        }
        if (code < count_) {
            if (!Output(code)) return false;
            if (previous_ != kNoCode) Add(previous_, firstChar_);
        } else if (code == count_ && previous_ != kNoCode) {
            // The string is the previous one plus its own first character.
            Add(previous_, firstChar_);
            if (!Output(code)) return false;
        } else {
            return false;
        }
        previous_ = code;
        return true;
    }

    const int literalBits_;
    const int clearCode_;
    const int endCode_;
    const int firstFree_;
    RowWriter& out_;

    std::array<uint32_t, LZ_TABLE_SIZE> table_{};
    std::array<uint8_t, LZ_TABLE_SIZE> stack_{};
    int count_ = 0;
    int codeSize_ = 0;
    int previous_ = kNoCode;
    uint8_t firstChar_ = 0;
    bool ended_ = false;
    uint32_t bits_ = 0;   // at most 7 + 8 bits are ever waiting
    int bitCount_ = 0;
};

// A colour table as read, with its bit count (0: none).
struct ColourTable {
    std::vector<GifPaletteEntry> entries;
    int bits = 0;
};

// Signature, version (not examined) and logical screen, of which only the
// packed byte matters: it announces the global colour table.
bool ReadHeader(ByteReader& in, ColourTable& global) {
    const uint8_t* signature;
    if (!in.Span(3, signature) || signature[0] != 'G' || signature[1] != 'I' || signature[2] != 'F')
        return false;
    if (!in.Skip(3)) return false;
    const uint8_t* screen;
    if (!in.Span(7, screen)) return false;
    if (screen[4] & kColourTableFlag) {
        global.bits = (screen[4] & kColourTableSizeMask) + 1;
        if (!ReadColourTable(in, global.bits, global.entries)) return false;
    }
    return true;
}

// Extensions are skipped up to the first image descriptor.
bool SkipToImage(ByteReader& in) {
    for (;;) {
        uint8_t introducer;
        if (!in.Byte(introducer)) return false;
        if (introducer == kImageSeparator) return true;
        if (introducer != kExtensionIntroducer) return false;  // trailer or garbage: no image
        if (!in.Skip(1) || !SkipSubBlocks(in)) return false;
    }
}

struct ImageDescriptor {
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t packed = 0;
    ColourTable local;
    uint8_t literalBits = 0;
};

// Left, top (not used), width, height, packed byte. A local colour table
// follows it and replaces the global one; the LZW minimum code size comes
// after that table.
bool ReadImageDescriptor(ByteReader& in, ImageDescriptor& d) {
    if (!in.Skip(4) || !in.U16(d.width) || !in.U16(d.height) || !in.Byte(d.packed)) return false;
    if (d.packed & kColourTableFlag) {
        d.local.bits = (d.packed & kColourTableSizeMask) + 1;
        if (!ReadColourTable(in, d.local.bits, d.local.entries)) return false;
    }
    return in.Byte(d.literalBits);
}

// Sizes are settled before anything is allocated: the pixel count against
// the limit, the row stride and the whole buffer against overflow.
bool AllocateImage(const ImageDescriptor& d, ColourTable palette, uint64_t maxPixels,
                   GifImage& image) {
    if (d.width == 0 || d.height == 0) return false;
    const uint16_t depth = DepthForTableBits(palette.bits);
    const uint64_t pixelCount = uint64_t{d.width} * d.height;
    if (pixelCount > maxPixels) return false;
    const uint64_t rowBytes = (uint64_t{d.width} * depth + 7) / 8;
    const uint64_t stride = (rowBytes + 3) & ~uint64_t{3};
    const uint64_t total = stride * d.height;
    if (stride > UINT32_MAX || total > SIZE_MAX) return false;

    image.width = d.width;
    image.height = d.height;
    image.bitsPerPixel = depth;
    image.stride = static_cast<uint32_t>(stride);
    image.palette = std::move(palette.entries);
    image.pixels.assign(static_cast<size_t>(total), 0);
    return true;
}

// Data sub-blocks up to the empty one; a stop request is honoured before
// each of them.
bool DecodeData(ByteReader& in, LzwDecoder& lzw, const GifStopCheck& stopRequested) {
    for (;;) {
        if (stopRequested && stopRequested()) return false;
        uint8_t size;
        if (!in.Byte(size)) return false;
        if (size == 0) return true;
        const uint8_t* block;
        if (!in.Span(size, block)) return false;
        if (!lzw.Feed(block, size)) return false;
    }
}

bool Decode(ByteReader& in, GifImage& image, const GifStopCheck& stopRequested,
            uint64_t maxPixels) {
    ColourTable global;
    ImageDescriptor descriptor;
    if (!ReadHeader(in, global) || !SkipToImage(in) || !ReadImageDescriptor(in, descriptor))
        return false;

    ColourTable& palette = descriptor.local.bits != 0 ? descriptor.local : global;
    if (palette.bits == 0) return false;  // nothing to colour the pixels with
    if (descriptor.literalBits < 1 || descriptor.literalBits > kMaxLiteralBits) return false;
    const int tableBits = palette.bits;
    if (!AllocateImage(descriptor, std::move(palette), maxPixels, image)) return false;

    RowWriter rows(image, (descriptor.packed & kInterlaceFlag) != 0, tableBits);
    // The decoder's tables are 20 KiB: kept off the stack of the loader thread.
    auto lzw = std::make_unique<LzwDecoder>(descriptor.literalBits, rows);
    return DecodeData(in, *lzw, stopRequested);
}

}  // namespace

bool DecodeGif(const uint8_t* data, size_t size, GifImage& image,
               const GifStopCheck& stopRequested, uint64_t maxPixels) {
    image.Clear();
    bool decoded = false;
    if (data || size == 0) {
        try {
            ByteReader in(data, size);
            decoded = Decode(in, image, stopRequested, maxPixels);
        } catch (const std::exception&) {  // memory, or a failing stop check
            decoded = false;
        }
    }
    if (!decoded) image.Clear();
    return decoded;
}


void GifImage::Clear() {
    width = height = 0;
    bitsPerPixel = 0;
    stride = 0;
    palette = {};
    pixels = {};
}
