// Flow elements: the flat list a document becomes (words, spaces, images,
// line breaks, list markers), which the layout arranges into lines.
#pragma once

#include <string>
#include <vector>

#include "vedoziro/measurer.h"

namespace vedoziro {

enum VerticalAlign { kAlignTop = 0, kAlignMiddle = 1, kAlignBottom = 2, kAlignBaseline = 3 };
enum HorizontalAlign { kAlignLeft = 0, kAlignCentre = 1, kAlignRight = 2 };
enum FloatSide { kFloatNone = 0, kFloatLeft = 1, kFloatRight = 2 };
enum ElementKind {
    kKindText = 0,
    kKindImage = 1,
    kKindLineBreak = 2,
    kKindEndOfItem = 3,
    kKindListMarker = 4,
};

constexpr int kNoFloatGroup = -1;
constexpr int kFloatMargin = 5;  // extra width of a floating image, kept clear beside it
// Largest width or height of a picture, given by the document or brought by
// the picture itself; a larger one is taken as this. Keeps every sum of
// element sizes in the layout far from the int range.
constexpr int kMaxImageSide = 16384;

class CFlowElement {
public:
    virtual ~CFlowElement() = default;
    virtual int VerticalAlignment() const { return kAlignBaseline; }
    virtual int Ascent() const { return 0; }
    virtual int Descent() const { return 0; }
    virtual int Alignment() const { return kAlignLeft; }
    virtual int Float() const { return kFloatNone; }
    virtual int FloatGroup() const { return kNoFloatGroup; }
    virtual int EndedFloatGroup() const { return kNoFloatGroup; }
    virtual bool EndsLine() const { return false; }
    virtual bool SkippedAtLineStart() const { return false; }
    virtual int Width() const { return 0; }
    virtual int Height() const { return 0; }
    virtual void MouseOver() {}
    virtual void Click() {}
    virtual void Paint(IPainter& painter) const {}
    virtual int Kind() const = 0;

    CFlowElement* next = nullptr;  // document order; the document owns every element
    bool hidden = false;           // skipped at a line start: neither painted nor hit
    int x = 0;                     // position in document pixels
    int y = 0;
};

class CHTMLElement : public CFlowElement {
public:
    int VerticalAlignment() const override { return verticalAlign; }
    int Ascent() const override { return ascent; }
    int Descent() const override { return descent; }
    int Alignment() const override { return align; }
    int Float() const override { return floatSide; }
    int Width() const override { return width; }
    int Height() const override { return height; }
    void MouseOver() override;  // a link shows the hand cursor
    void Click() override;      // a link opens

    bool HasLink() const { return !linkUrl.empty(); }

    IElementHost* control = nullptr;
    std::string linkUrl;
    std::string linkTarget;
    int verticalAlign = kAlignBaseline;
    int align = kAlignLeft;
    int floatSide = kFloatNone;
    int width = 0;
    int height = 0;
    int ascent = 0;
    int descent = 0;
};

class CHTMLText : public CHTMLElement {
public:
    bool SkippedAtLineStart() const override { return isSpace; }
    void Paint(IPainter& painter) const override;
    int Kind() const override { return kKindText; }

    bool isSpace = false;
    FontId font = nullptr;
    std::wstring text;  // UTF-16
    std::vector<int> advances;  // as measured, one per UTF-16 unit (or none)
    Colour colour = 0;
};

class CHTMLImage : public CHTMLElement {
public:
    void Paint(IPainter& painter) const override;
    int Kind() const override { return kKindImage; }

    // Takes a picture and the size it brings; the given size still wins.
    void SetBitmap(ImageId image, int naturalWidthPx, int naturalHeightPx);

    std::string source;
    ImageId bitmap = nullptr;
    static constexpr int kNotGiven = -1;
    int givenWidth = kNotGiven;  // 0..kMaxImageSide, or kNotGiven
    int givenHeight = kNotGiven;
    int naturalWidth = 0;
    int naturalHeight = 0;
};

class CHTMLLineBreak : public CHTMLElement {
public:
    bool EndsLine() const override { return true; }
    bool SkippedAtLineStart() const override { return soft; }
    int Kind() const override { return kKindLineBreak; }

    bool soft = false;  // only ends a line that has content
};

constexpr size_t kMaxMarkerLength = 20;

class CHTMLListItemSymbol : public CHTMLElement {
public:
    int FloatGroup() const override { return listLevel; }
    void Paint(IPainter& painter) const override;  // right-aligned in the reserved width
    int Kind() const override { return kKindListMarker; }

    int listLevel = 0;
    bool ordered = false;
    int number = 0;
    FontId font = nullptr;
    Colour colour = 0;
    std::wstring markerText;
    std::vector<int> markerAdvances;
    int markerTextWidth = 0;
};

// Ends a list item: releases the hanging indent its marker holds.
class CHTMLEndAnchorExpansion : public CHTMLElement {
public:
    int EndedFloatGroup() const override { return listLevel; }
    int Kind() const override { return kKindEndOfItem; }

    int listLevel = 0;
};

}  // namespace vedoziro
