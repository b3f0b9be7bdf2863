// The decoder against a reference decoder (giflib) on real GIF files that
// Debian packages install, and on generated files of every table size.
#include "htmlview/gif_decoder.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "htmlview/tests/gif_test_writer.h"

namespace {

using giftest::Unpack;

// The byte vector giflib reads from and how far it has read; ReadMemory keeps pos within the
// vector.
struct MemoryInput {
    const std::vector<uint8_t>* bytes;
    size_t pos = 0;
};

// giflib's input callback: copies up to length bytes from the current position and returns how
// many it copied, so a short count or 0 marks the end of the data.
int ReadMemory(GifFileType* gif, GifByteType* buffer, int length) {
    auto* in = static_cast<MemoryInput*>(gif->UserData);
    // Clamped to what is left: a 10-byte file at pos 8 asked for 5 bytes gives n = 2.
    const size_t n = std::min(static_cast<size_t>(length), in->bytes->size() - in->pos);
    std::memcpy(buffer, in->bytes->data() + in->pos, n);
    in->pos += n;
    return static_cast<int>(n);
}

struct Reference {
    uint32_t width = 0, height = 0;
    std::vector<GifPaletteEntry> palette;
    std::vector<uint8_t> indices;  // top row first, de-interlaced
};

// First image of the file as giflib reads it.
bool ReferenceDecode(const std::vector<uint8_t>& file, Reference& out) {
    // DGifOpen keeps &input as its user data, so input must outlive the handle until
    // DGifCloseFile.
    MemoryInput input{&file};
    int error = 0;
    GifFileType* gif = DGifOpen(&input, ReadMemory, &error);
    if (!gif) return false;
    // ImageCount > 0 is required before SavedImages[0] is touched; a file with no image counts as
    // a reference failure.
    bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0;
    if (ok) {
        const SavedImage& first = gif->SavedImages[0];
        // The first image's local map wins over the screen's global one; with neither, the
        // reference fails, as the decoder does for a file with no colour table.
        const ColorMapObject* map = first.ImageDesc.ColorMap ? first.ImageDesc.ColorMap : gif->SColorMap;
        ok = map != nullptr;
        if (ok) {
            out.width = static_cast<uint32_t>(first.ImageDesc.Width);
            out.height = static_cast<uint32_t>(first.ImageDesc.Height);
            // Entries are built blue, green, red, reserved 0, the same order as GifPaletteEntry,
            // so they can be compared bytewise later.
            for (int i = 0; i < map->ColorCount; ++i)
                out.palette.push_back({map->Colors[i].Blue, map->Colors[i].Green, map->Colors[i].Red, 0});
            // giflib's slurp already puts interlaced rows in place.
            out.indices.assign(first.RasterBits, first.RasterBits + size_t{out.width} * out.height);
        }
    }
    // Reached on every path after a successful open, including a failed slurp, so the handle is
    // always released.
    DGifCloseFile(gif, &error);
    return ok;
}


// Both decoders must accept the file; then size, palette and every pixel index must agree, the
// decoder's packed rows unpacked back to one index per pixel.
void ExpectSameAsReference(const std::vector<uint8_t>& file) {
    Reference expected;
    ASSERT_TRUE(ReferenceDecode(file, expected));
    GifImage image;
    ASSERT_TRUE(DecodeGif(file.data(), file.size(), image));
    EXPECT_EQ(image.width, expected.width);
    EXPECT_EQ(image.height, expected.height);
    // ASSERT rather than EXPECT, so the loop below never indexes past the shorter palette.
    ASSERT_EQ(image.palette.size(), expected.palette.size());
    for (size_t i = 0; i < image.palette.size(); ++i) {
        // Four bytes per entry: blue, green, red and the reserved byte all have to match.
        EXPECT_EQ(std::memcmp(&image.palette[i], &expected.palette[i], 4), 0) << "palette entry " << i;
    }
    EXPECT_EQ(Unpack(image), expected.indices);
}

// Real pictures, from the Debian package named beside each. Files of
// packages that are not installed are skipped.
struct RealFile {
    const char* package;
    const char* path;
};
const RealFile kRealFiles[] = {
    {"libtk8.6", "/usr/share/tcltk/tk8.6/images/tai-ku.gif"},  // interlaced
    {"libtk8.6", "/usr/share/tcltk/tk8.6/images/logoLarge.gif"},
    {"libtk8.6", "/usr/share/tcltk/tk8.6/images/logo64.gif"},
    {"libtk8.6", "/usr/share/tcltk/tk8.6/images/pwrdLogo75.gif"},  // 6-bit table
    {"libtk8.6", "/usr/share/tcltk/tk8.6/images/pwrdLogo200.gif"},
    {"libxslt1-dev", "/usr/share/doc/libxslt1-dev/html/processing.gif"},
    {"libxslt1-dev", "/usr/share/doc/libxslt1-dev/html/contexts.gif"},
    {"libxslt1-dev", "/usr/share/doc/libxslt1-dev/html/redhat.gif"},
    {"libxslt1-dev", "/usr/share/doc/libxslt1-dev/html/Libxslt-Logo-90x34.gif"},
    {"cmake-data", "/usr/share/doc/cmake-data/CMakeLogo.gif"},
    {"cscope", "/usr/share/doc/cscope/contrib/webcscope/icons/bomb.gif"},    // 4-bit table
    {"cscope", "/usr/share/doc/cscope/contrib/webcscope/icons/back.gif"},    // 3-bit table
    {"cscope", "/usr/share/doc/cscope/contrib/webcscope/icons/up.gif"},      // 2-bit table
    {"cscope", "/usr/share/doc/cscope/contrib/webcscope/icons/left.gif"},
};

}  // namespace

TEST(GifReference, RealFilesFromDebianPackages) {
    int compared = 0;
    for (const RealFile& real : kRealFiles) {
        std::ifstream in(real.path, std::ios::binary);
        // A file that cannot be opened, usually because its package is absent, is skipped.
        if (!in) continue;
        const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
        SCOPED_TRACE(std::string(real.path) + " (package " + real.package + ")");
        ExpectSameAsReference(file);
        ++compared;
    }
    // The test only counts as passed when at least one file was compared; the number compared is
    // recorded as a test property.
    if (compared == 0) GTEST_SKIP() << "none of the reference GIF files is installed";
    RecordProperty("files_compared", compared);
}

// Generated files of every table size, plain and interlaced, with and without
// a clear code when the table fills.
TEST(GifReference, GeneratedFiles) {
    // 8 table sizes × plain/interlaced × clearing/full table gives 32 files.
    for (int bits = 1; bits <= 8; ++bits) {
        for (bool interlaced : {false, true}) {
            for (bool clearWhenFull : {true, false}) {
                SCOPED_TRACE("bits " + std::to_string(bits) + (interlaced ? " interlaced" : "") +
                             (clearWhenFull ? "" : " full table"));
                giftest::GifSpec spec;
                spec.width = 97;
                spec.height = 61;
                spec.globalBits = bits;
                spec.interlaced = interlaced;
                spec.clearWhenFull = clearWhenFull;
                // Seeding with bits gives each table size its own picture; 97 × 61 makes 1-bit
                // rows end mid-byte (stride 16 bytes for 97 pixels).
                spec.indices = giftest::Pattern(spec.width, spec.height, bits, static_cast<uint32_t>(bits));
                ExpectSameAsReference(giftest::WriteGif(spec));
            }
        }
    }
}
