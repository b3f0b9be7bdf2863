// The seams between the platform-free engine and the system that draws it.
//
// The document builder measures words and the elements paint themselves only
// through these interfaces: GDI implements them on Windows, a fixed-metrics
// measurer stands in for it in the native tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vedoziro {

using Colour = uint32_t;      // 0x00BBGGRR, as a Windows COLORREF
using FontId = const void*;   // an HFONT on Windows; null = none
using ImageId = const void*;  // an HBITMAP on Windows; owned by the image manager

constexpr int kMaxFaceLength = 31;  // a LOGFONT face name holds 31 characters and NUL

// What a font is made from: the LOGFONT fields the engine sets.
struct FontDesc {
    int32_t height = 0;  // negative: character height, positive: cell height
    int32_t weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    uint8_t charSet = 0;
    std::wstring face;  // UTF-16, at most kMaxFaceLength units

    bool operator==(const FontDesc& o) const {
        return height == o.height && weight == o.weight && italic == o.italic &&
               underline == o.underline && strikeOut == o.strikeOut && charSet == o.charSet &&
               face == o.face;
    }
    bool operator!=(const FontDesc& o) const { return !(*this == o); }
};

constexpr uint8_t kDefaultCharSet = 1;  // DEFAULT_CHARSET

struct FontMetrics {
    int ascent = 0;   // text-metric ascent
    int descent = 0;  // text-metric descent
};

struct TextExtent {
    int width = 0;
    int height = 0;
    // The advance of each UTF-16 unit as measured; they add up to width.
    // Text is drawn at these advances, so that it covers exactly the room the
    // layout gave it. Empty when the measurer has none to offer.
    std::vector<int> advances;
};

// The base font of a document: the system's default GUI font. The id is not
// owned by the document and is never released.
struct BaseFont {
    FontDesc desc;
    FontId id = nullptr;
};

class ITextMeasurer {
public:
    virtual ~ITextMeasurer() = default;
    virtual BaseFont DefaultFont() = 0;
    // Null when the font cannot be made.
    virtual FontId MakeFont(const FontDesc& desc) = 0;
    virtual void ReleaseFont(FontId font) = 0;
    virtual FontMetrics Metrics(FontId font) = 0;
    virtual TextExtent Measure(FontId font, const std::wstring& text) = 0;
    // Whether the system has a font family of this name (default character set).
    virtual bool HasFontFamily(const std::wstring& face) = 0;
};

// Drawing in document coordinates; the implementation maps them to the target.
class IPainter {
public:
    virtual ~IPainter() = default;
    // `advances` (one per UTF-16 unit, or empty) places the characters as
    // they were measured.
    virtual void PaintText(FontId font, Colour colour, int x, int y, const std::wstring& text,
                           const std::vector<int>& advances) = 0;
    // Stretches the whole image (naturalWidth x naturalHeight) onto the box.
    virtual void PaintImage(ImageId image, int naturalWidth, int naturalHeight, int x, int y,
                           int width, int height) = 0;
};

// What an element's mouse-over and click act upon: the control that shows it.
class IElementHost {
public:
    virtual ~IElementHost() = default;
    virtual void ShowLinkCursor() = 0;
    // Whether the address was handed on.
    virtual bool OpenLink(const std::string& url, const std::string& target) = 0;
};

}  // namespace vedoziro
