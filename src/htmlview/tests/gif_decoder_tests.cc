#include "htmlview/gif_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "htmlview/tests/gif_test_writer.h"

using giftest::GifSpec;
using giftest::MakeColours;
using giftest::Pattern;
using giftest::Unpack;
using giftest::WriteGif;

namespace {


bool Decode(const std::vector<uint8_t>& file, GifImage& image) {
    return DecodeGif(file.data(), file.size(), image);
}

std::vector<GifPaletteEntry> AsPalette(const std::vector<giftest::Rgb>& colours) {
    std::vector<GifPaletteEntry> palette;
    for (const auto& c : colours) palette.push_back({c.blue, c.green, c.red, 0});
    return palette;
}

bool SamePalette(const std::vector<GifPaletteEntry>& a, const std::vector<GifPaletteEntry>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].blue != b[i].blue || a[i].green != b[i].green || a[i].red != b[i].red ||
            a[i].reserved != b[i].reserved)
            return false;
    }
    return true;
}

GifSpec Picture(uint32_t width, uint32_t height, int bits) {
    GifSpec spec;
    spec.width = width;
    spec.height = height;
    spec.globalBits = bits;
    spec.indices = Pattern(width, height, bits);
    return spec;
}

}  // namespace

// Every table size: depth, palette, row padding and the indices themselves.
TEST(GifDecoder, TableSizesGiveScreenDepths) {
    struct Case {
        int tableBits;
        uint16_t depth;
    };
    const Case cases[] = {{1, 1}, {2, 4}, {3, 4}, {4, 4}, {5, 8}, {6, 8}, {7, 8}, {8, 8}};
    for (const Case& c : cases) {
        for (uint32_t width : {1u, 7u, 13u, 33u}) {
            SCOPED_TRACE("bits " + std::to_string(c.tableBits) + " width " + std::to_string(width));
            const GifSpec spec = Picture(width, 5, c.tableBits);
            GifImage image;
            ASSERT_TRUE(Decode(WriteGif(spec), image));
            EXPECT_EQ(image.width, width);
            EXPECT_EQ(image.height, 5u);
            EXPECT_EQ(image.bitsPerPixel, c.depth);
            EXPECT_EQ(image.palette.size(), size_t{1} << c.tableBits);
            EXPECT_TRUE(SamePalette(image.palette, AsPalette(MakeColours(c.tableBits))));
            EXPECT_EQ(image.stride % 4, 0u);
            EXPECT_EQ(image.stride, (width * c.depth + 31) / 32 * 4);
            EXPECT_EQ(image.pixels.size(), size_t{image.stride} * 5);
            EXPECT_EQ(Unpack(image), spec.indices);
        }
    }
}

// Bit order within a byte, spelled out: leftmost pixel in the high bits,
// padding bytes zero.
TEST(GifDecoder, PacksLeftmostPixelIntoHighBits) {
    struct Case {
        int tableBits;
        uint32_t width;
        std::vector<uint8_t> indices;
        std::vector<uint8_t> row;
    };
    const Case cases[] = {
        {1, 10, {1, 0, 1, 1, 0, 0, 0, 1, 1, 0}, {0xB1, 0x80, 0, 0}},
        {2, 3, {3, 1, 2}, {0x31, 0x20, 0, 0}},  // 4 colours widened to nibbles
        {4, 5, {0xA, 0x1, 0xF, 0x0, 0x7}, {0xA1, 0xF0, 0x70, 0}},
        {8, 5, {200, 1, 2, 3, 4}, {200, 1, 2, 3, 4, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("bits " + std::to_string(c.tableBits));
        GifSpec spec;
        spec.width = c.width;
        spec.height = 1;
        spec.globalBits = c.tableBits;
        spec.indices = c.indices;
        GifImage image;
        ASSERT_TRUE(Decode(WriteGif(spec), image));
        EXPECT_EQ(image.pixels, c.row);
    }
}

// Interlaced rows land where their non-interlaced twin has them, for heights
// that end inside each of the four passes.
TEST(GifDecoder, InterlacedMatchesNonInterlacedTwin) {
    for (uint32_t height = 1; height <= 18; ++height) {
        SCOPED_TRACE("height " + std::to_string(height));
        GifSpec plain = Picture(9, height, 8);
        GifSpec interlaced = plain;
        interlaced.interlaced = true;
        GifImage a, b;
        ASSERT_TRUE(Decode(WriteGif(plain), a));
        ASSERT_TRUE(Decode(WriteGif(interlaced), b));
        EXPECT_EQ(a.pixels, b.pixels);
        EXPECT_EQ(Unpack(b), plain.indices);
    }
}

TEST(GifDecoder, LocalTableReplacesGlobal) {
    GifSpec spec = Picture(6, 4, 4);
    spec.globalBits = 8;
    spec.localBits = 4;
    GifImage image;
    ASSERT_TRUE(Decode(WriteGif(spec), image));
    EXPECT_EQ(image.bitsPerPixel, 4);
    EXPECT_TRUE(SamePalette(image.palette, AsPalette(MakeColours(4, 1))));
    EXPECT_EQ(Unpack(image), spec.indices);

    // A local table alone is enough.
    spec.globalBits = 0;
    ASSERT_TRUE(Decode(WriteGif(spec), image));
    EXPECT_TRUE(SamePalette(image.palette, AsPalette(MakeColours(4, 1))));
}

// Transparency is not used: the transparent index keeps its palette colour.
TEST(GifDecoder, TransparentIndexShowsItsColour) {
    GifSpec spec = Picture(4, 4, 2);
    spec.indices[0] = 3;
    spec.extensions = {giftest::TransparencyExtension(3),
                       {0x21, 0xFE, 3, 'h', 'i', '!', 0}};  // and a comment
    GifImage image;
    ASSERT_TRUE(Decode(WriteGif(spec), image));
    EXPECT_EQ(Unpack(image), spec.indices);
    EXPECT_TRUE(SamePalette(image.palette, AsPalette(MakeColours(2))));
}

TEST(GifDecoder, AnimationGivesFirstFrame) {
    GifSpec first = Picture(8, 8, 8);
    GifSpec second = first;
    second.indices = Pattern(8, 8, 8, 99);
    second.localBits = 8;
    first.extensions = {{0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
                         3, 1, 0, 0, 0},
                        giftest::TransparencyExtension(0)};
    first.afterImage = giftest::TransparencyExtension(0);
    const std::vector<uint8_t> frame2 = giftest::WriteImage(second);
    first.afterImage.insert(first.afterImage.end(), frame2.begin(), frame2.end());
    GifImage image;
    ASSERT_TRUE(Decode(WriteGif(first), image));
    EXPECT_EQ(Unpack(image), first.indices);
    EXPECT_TRUE(SamePalette(image.palette, AsPalette(MakeColours(8))));
}

// Codes split across sub-blocks of any size, and a table that fills up with
// or without a clear code, decode alike.
TEST(GifDecoder, CodeStreamLayouts) {
    const GifSpec base = Picture(200, 150, 8);  // enough codes to fill the table several times
    for (size_t blockSize : {size_t{1}, size_t{2}, size_t{3}, size_t{254}, size_t{255}}) {
        for (bool clearWhenFull : {true, false}) {
            SCOPED_TRACE("block " + std::to_string(blockSize) + (clearWhenFull ? " clear" : " full"));
            GifSpec spec = base;
            spec.subBlockSize = blockSize;
            spec.clearWhenFull = clearWhenFull;
            GifImage image;
            ASSERT_TRUE(Decode(WriteGif(spec), image));
            EXPECT_EQ(Unpack(image), spec.indices);
        }
    }
}

// A 1-bit table with literals wider than it (code size 8) keeps the indices
// inside the table, so the bitmap never looks past its colours.
TEST(GifDecoder, IndicesOutsideTheTableAreMasked) {
    GifSpec spec;
    spec.width = 4;
    spec.height = 1;
    spec.globalBits = 1;
    spec.minCodeSize = 8;
    spec.indices = {0xFF, 0x00, 0xFE, 0x01};
    GifImage image;
    ASSERT_TRUE(Decode(WriteGif(spec), image));
    EXPECT_EQ(Unpack(image), (std::vector<uint8_t>{1, 0, 0, 1}));
}

// Extra pixels are dropped; data that ends early leaves the rest at index 0.
TEST(GifDecoder, PixelCountMismatch) {
    GifSpec spec = Picture(5, 3, 4);
    std::vector<uint8_t> expected = spec.indices;
    spec.indices.resize(spec.indices.size() + 11, 9);  // more pixels than the image holds
    GifImage image;
    ASSERT_TRUE(Decode(WriteGif(spec), image));
    EXPECT_EQ(Unpack(image), expected);

    spec.indices = expected;
    spec.indices.resize(7);
    expected.assign(expected.size(), 0);
    std::copy(spec.indices.begin(), spec.indices.end(), expected.begin());
    ASSERT_TRUE(Decode(WriteGif(spec), image));
    EXPECT_EQ(Unpack(image), expected);
}

TEST(GifDecoder, StopIsCheckedBeforeEachSubBlock) {
    GifSpec spec = Picture(64, 64, 8);
    spec.subBlockSize = 100;
    const std::vector<uint8_t> file = WriteGif(spec);
    const size_t codeBytes = giftest::LzwEncode(spec.indices).size();
    const size_t subBlocks = (codeBytes + 99) / 100 + 1;  // with the empty one

    int checks = 0;
    GifImage image;
    ASSERT_TRUE(DecodeGif(file.data(), file.size(), image, [&] { ++checks; return false; }));
    EXPECT_EQ(static_cast<size_t>(checks), subBlocks);

    // Stopping midway fails the decoding and leaves nothing behind.
    checks = 0;
    EXPECT_FALSE(DecodeGif(file.data(), file.size(), image, [&] { return ++checks == 3; }));
    EXPECT_EQ(checks, 3);
    EXPECT_TRUE(image.pixels.empty());
    EXPECT_TRUE(image.palette.empty());
    EXPECT_EQ(image.width, 0u);
}

// Every prefix of a file that stops before the end of the image data fails.
TEST(GifDecoder, TruncatedFilesFail) {
    GifSpec spec = Picture(20, 20, 3);
    spec.globalBits = 8;
    spec.localBits = 3;
    spec.extensions = {giftest::TransparencyExtension(1)};
    const std::vector<uint8_t> file = WriteGif(spec);
    const size_t imageEnd = file.size() - 1;  // all but the trailer is needed
    for (size_t length = 0; length < imageEnd; ++length) {
        GifImage image;
        EXPECT_FALSE(DecodeGif(file.data(), length, image)) << "length " << length;
        EXPECT_TRUE(image.pixels.empty());
    }
    GifImage image;
    EXPECT_TRUE(DecodeGif(file.data(), imageEnd, image));  // the trailer is never read
}

TEST(GifDecoder, MalformedFilesFail) {
    const std::vector<uint8_t> good = WriteGif(Picture(3, 2, 2));
    // good: header 6, screen 7, table 12 -> descriptor at 25, code size at 35, data at 36.
    ASSERT_EQ(good[25], 0x2C);
    ASSERT_EQ(good[35], 2);

    auto with = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> file = good;
        std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
        return file;
    };
    auto data = [&](std::vector<uint8_t> subBlocks) {
        std::vector<uint8_t> file(good.begin(), good.begin() + 36);
        file.insert(file.end(), subBlocks.begin(), subBlocks.end());
        file.push_back(0x3B);
        return file;
    };
    // With code size 2: clear 4, end 5, first free 6; codes are 3 bits.
    // 4 (clear), 7 (two above the table): 100 111 -> 0b00111100
    const std::vector<uint8_t> codeAboveTable = {1, 0x3C, 0};
    // 4 (clear), 6 (the next free code, with no previous string): 100 110
    const std::vector<uint8_t> freeCodeAfterClear = {1, 0x34, 0};

    GifSpec noTable;
    noTable.width = 2;
    noTable.height = 1;
    noTable.minCodeSize = 2;
    noTable.indices = {1, 2};

    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    const Case cases[] = {
        {"empty", {}},
        {"not a GIF", with(0, {'P', 'N', 'G'})},
        {"lower-case signature", with(0, {'g', 'i', 'f'})},
        {"no colour table", WriteGif(noTable)},
        {"trailer before any image", with(25, {0x3B})},
        {"unknown block", with(25, {0x99})},
        {"code size 0", with(35, {0})},
        {"code size 9", with(35, {9})},
        {"code size 12", with(35, {12})},
        {"zero width", with(30, {0, 0})},
        {"zero height", with(32, {0, 0})},
        {"code above the table", data(codeAboveTable)},
        {"free code right after clear", data(freeCodeAfterClear)},
        {"sub-block longer than the file", data({200, 1, 2, 3})},
    };
    for (const Case& c : cases) {
        GifImage image;
        EXPECT_FALSE(Decode(c.file, image)) << c.name;
        EXPECT_TRUE(image.pixels.empty()) << c.name;
    }
    GifImage image;
    EXPECT_TRUE(Decode(good, image));
}

// Huge dimensions are refused from the header alone, before any allocation.
TEST(GifDecoder, OversizedImagesFail) {
    GifSpec spec = Picture(2, 2, 1);
    std::vector<uint8_t> file = WriteGif(spec);
    // descriptor at 6 + 7 + 6 = 19; width at 24, height at 26
    ASSERT_EQ(file[19], 0x2C);
    file[24] = file[25] = file[26] = file[27] = 0xFF;  // 65535 x 65535
    GifImage image;
    EXPECT_FALSE(Decode(file, image));

    // The limit is the caller's: 4 pixels pass a limit of 4 and fail one of 3.
    file = WriteGif(spec);
    EXPECT_TRUE(DecodeGif(file.data(), file.size(), image, {}, 4));
    EXPECT_FALSE(DecodeGif(file.data(), file.size(), image, {}, 3));
}

// A decoded image is replaced, not mixed, by the next decoding.
TEST(GifDecoder, ReusedImageIsReset) {
    GifImage image;
    ASSERT_TRUE(Decode(WriteGif(Picture(40, 40, 8)), image));
    const GifSpec small = Picture(3, 1, 1);
    ASSERT_TRUE(Decode(WriteGif(small), image));
    EXPECT_EQ(image.pixels.size(), 4u);
    EXPECT_EQ(Unpack(image), small.indices);
}
