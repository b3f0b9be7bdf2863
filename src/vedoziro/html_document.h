// The document side of the engine, platform-free: turns the `html` element
// of a parsed answer into the flat list of flow elements, each with its
// resolved font, colour, alignment and link.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vedoziro/flow_element.h"
#include "vedoziro/measurer.h"

class TiXmlElement;

namespace vedoziro {

constexpr Colour kDefaultBackground = 0xFFFFFF;
constexpr Colour kDefaultTextColour = 0x000000;
constexpr Colour kDefaultLinkColour = 0xFF0000;  // blue
constexpr int kBoldWeight = 700;
constexpr int kDefaultSizeIndex = 3;
// Range of list item numbers ("value" and the count after it): nine digits
// at most, so a marker text stays short.
constexpr int kMaxListNumber = 999999999;
constexpr int kMinListNumber = -99999999;

// Every occurrence of `what` in `text` replaced by `with`, left to right.
std::string ReplaceAll(const std::string& text, const std::string& what, const std::string& with);

// "#RRGGBB" (either case) as a COLORREF; false for anything else.
bool ParseColour(const char* value, Colour& colour);

// The "size" attribute of `font` applied to a size index: "+n" adds, "-n"
// subtracts, "n" replaces, clamped to 1..7. Returns 0 when the value is
// ignored (its number reads as 0 or is no number).
int ApplyFontSize(int sizeIndex, const char* value);

// Font height for a size index (1..7) relative to the base font height.
int FontHeightForSize(int baseHeight, int sizeIndex);

// UTF-8 to UTF-16 as the documents need it: invalid bytes are skipped, code
// points above U+FFFF become surrogate pairs, U+00A0 becomes a plain space.
std::wstring DecodeDocumentText(const char* text, size_t length);

// Images of a document are fetched by its owner.
class IDocumentImages {
public:
    virtual ~IDocumentImages() = default;
    virtual void RequestImage(const std::string& url) = 0;
    virtual void CancelImageLoading() = 0;
};

class HTMLDocument {
public:
    // The element host receives the clicks and mouse-overs of links.
    HTMLDocument(ITextMeasurer& measurer, IElementHost* host);
    ~HTMLDocument();
    HTMLDocument(const HTMLDocument&) = delete;
    HTMLDocument& operator=(const HTMLDocument&) = delete;

    // Builds the element list from an `html` element. False (and an empty
    // document) when it is not named html or has no body child.
    bool Build(const TiXmlElement* html);
    void Clear();
    // Hands a picture to every image whose source equals the URL byte for
    // byte; true when one took it.
    bool SetImage(const std::string& url, ImageId image, int naturalWidth, int naturalHeight);
    void SetImageRequester(IDocumentImages* images) { images_ = images; }

    bool Building() const { return building_; }
    CFlowElement* First() const { return elements_.empty() ? nullptr : elements_.front().get(); }
    const std::vector<std::unique_ptr<CFlowElement>>& Elements() const { return elements_; }
    Colour Background() const { return background_; }
    Colour TextColour() const { return textColour_; }
    Colour LinkColour() const { return linkColour_; }
    const std::wstring& DefaultFace() const { return defaultFace_; }

private:
    struct FontEntry {
        FontDesc desc;
        FontId id;
        int ascent;
        int descent;  // text-metric descent + 1
        bool owned;
    };
    struct Style;
    class Builder;
    friend class Builder;

    const FontEntry* FindOrCreateFont(const FontDesc& desc);
    void AddElement(std::unique_ptr<CFlowElement> element);

    ITextMeasurer& measurer_;
    IElementHost* host_;
    IDocumentImages* images_ = nullptr;
    bool building_ = false;
    std::vector<std::unique_ptr<FontEntry>> fonts_;  // newest last
    std::vector<std::unique_ptr<CFlowElement>> elements_;
    Colour background_ = kDefaultBackground;
    Colour textColour_ = kDefaultTextColour;
    Colour linkColour_ = kDefaultLinkColour;
    std::wstring defaultFace_;
    int baseFontHeight_ = 0;
    bool atSpace_ = true;
};

}  // namespace vedoziro
