// A measurer with fixed, predictable metrics for the native tests: every
// character is |height| / 2 pixels wide (one more when bold), except '4',
// which is two pixels wider so that the widest digit is not the first.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "vedoziro/measurer.h"

namespace vedoziro::testing {

// Implements the text measurer interface with plain arithmetic on the font height, so layout tests
// can predict every position exactly. Each FontId is the address of a FontDesc owned by fonts_,
// with the base font at index 0. MakeFont appends a copy and returns its address, which stays
// valid as the vector grows because each desc lives in its own unique_ptr. Tests can set failFonts
// to make font creation fail, read made and released to count calls, and edit families to change
// which faces exist.
class FixedMeasurer : public ITextMeasurer {
public:
    // Negative, so Size takes the absolute value, 12: a plain character is then 6 px wide, and
    // Metrics gives ascent 9 and descent 3.
    static constexpr int kBaseHeight = -12;

    FixedMeasurer() {
        FontDesc base;
        base.height = kBaseHeight;
        base.face = L"Fixed Sans";
        fonts_.push_back(std::make_unique<FontDesc>(base));
    }

    BaseFont DefaultFont() override { return BaseFont{*fonts_[0], fonts_[0].get()}; }

    FontId MakeFont(const FontDesc& desc) override {
        if (failFonts) return nullptr;
        fonts_.push_back(std::make_unique<FontDesc>(desc));
        ++made;
        return fonts_.back().get();
    }
    // Only counts the call: the FontDesc stays in fonts_ until the measurer is destroyed, so a
    // released handle still points at a live desc.
    void ReleaseFont(FontId font) override { ++released; }

    // Valid only for handles made by this measurer, because FontId is cast straight back to
    // FontDesc.
    static const FontDesc& Desc(FontId font) { return *static_cast<const FontDesc*>(font); }

    static int Size(FontId font) {
        const int h = Desc(font).height;
        return h < 0 ? -h : h;
    }
    FontMetrics Metrics(FontId font) override { return {Size(font) * 3 / 4, Size(font) / 4}; }

    static int CharWidth(FontId font, wchar_t c) {
        int w = Size(font) / 2 + (Desc(font).weight >= 700 ? 1 : 0);
        if (c == L'4') w += 2;
        return w;
    }
    TextExtent Measure(FontId font, const std::wstring& text) override {
        TextExtent extent;
        for (wchar_t c : text) {
            extent.advances.push_back(CharWidth(font, c));
            extent.width += extent.advances.back();
        }
        extent.height = Size(font) * 3 / 4 + Size(font) / 4;
        return extent;
    }
    bool HasFontFamily(const std::wstring& face) override { return families.count(face) != 0; }

    std::set<std::wstring> families{L"Fixed Sans", L"Arial", L"Verdana"};
    bool failFonts = false;
    int made = 0;
    int released = 0;

private:
    std::vector<std::unique_ptr<FontDesc>> fonts_;
};

}  // namespace vedoziro::testing
