// GIF decoding for the HTML view's images.
//
// Decodes the first image of a GIF file into top-down, row-padded palette
// indices (bitmap bit order) and its colour table, ready to become a device
// independent bitmap. Transparency, animation, the logical screen and image
// positions are not used. Platform-free: bytes in, pixels out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// One colour-table entry in the order a bitmap's colour table wants it.
struct GifPaletteEntry {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t reserved = 0;
};
static_assert(sizeof(GifPaletteEntry) == 4, "palette entries are bitmap colour-table entries");

struct GifImage {
    uint32_t width = 0;
    uint32_t height = 0;
    // 1, 4 or 8: the colour-table bit count rounded up to a depth a screen
    // bitmap accepts (2-bit tables are widened to 4 bits).
    uint16_t bitsPerPixel = 0;
    // 2^n entries for an n-bit colour table.
    std::vector<GifPaletteEntry> palette;
    // Bytes per row: whole pixels padded to a multiple of 4.
    uint32_t stride = 0;
    // height rows of stride bytes, top row first; within a byte the leftmost
    // pixel sits in the most significant bits.
    std::vector<uint8_t> pixels;

    void Clear();
};

// Largest image (width x height) the decoder sets up pixels for. A GIF
// header can claim up to 65535 x 65535 in a few bytes; pictures in a news
// message or an update description are far smaller.
constexpr uint64_t kGifMaxPixels = uint64_t{1} << 24;

// Asked before each data sub-block; true abandons the decoding.
using GifStopCheck = std::function<bool()>;

// Decodes the first image of `data`. True with `image` filled; false for
// anything unusable (not a GIF, no colour table, truncated data, an invalid
// code, a stop request, an image too large), with `image` cleared.
bool DecodeGif(const uint8_t* data, size_t size, GifImage& image,
               const GifStopCheck& stopRequested = {}, uint64_t maxPixels = kGifMaxPixels);
