// GDI implementations of the engine's measuring and painting seams.
#pragma once

#include "frame/win_handle.h"
#include "vedoziro/measurer.h"

namespace vedoziro {

// Measures on a memory context compatible with the screen, which maps fonts
// exactly as a window's context does.
class GdiMeasurer : public ITextMeasurer {
public:
    GdiMeasurer();
    ~GdiMeasurer() override;
    BaseFont DefaultFont() override;
    FontId MakeFont(const FontDesc& desc) override;
    void ReleaseFont(FontId font) override;
    FontMetrics Metrics(FontId font) override;
    TextExtent Measure(FontId font, const std::wstring& text) override;
    bool HasFontFamily(const std::wstring& face) override;

private:
    unique_hbitmap surface_;
    unique_hdc dc_;
};

// Paints on a device context whose window origin already maps document
// coordinates; images are selected into a second, memory context.
class GdiPainter : public IPainter {
public:
    GdiPainter(HDC dc, HDC imageDc) : dc_(dc), imageDc_(imageDc) {}
    void PaintText(FontId font, Colour colour, int x, int y, const std::wstring& text,
                   const std::vector<int>& advances) override;
    void PaintImage(ImageId image, int naturalWidth, int naturalHeight, int x, int y, int width,
                   int height) override;

private:
    HDC dc_;
    HDC imageDc_;
};

}  // namespace vedoziro
