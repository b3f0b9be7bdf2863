#include "vedoziro/gdi_measurer.h"

#include <algorithm>
#include <climits>
#include <vector>
#include <cwchar>

namespace vedoziro {

namespace {

HFONT AsFont(FontId font) { return static_cast<HFONT>(const_cast<void*>(font)); }

FontDesc DescFromLogFont(const LOGFONTW& lf) {
    FontDesc d;
    d.height = lf.lfHeight;
    d.weight = lf.lfWeight;
    d.italic = lf.lfItalic != 0;
    d.underline = lf.lfUnderline != 0;
    d.strikeOut = lf.lfStrikeOut != 0;
    d.charSet = lf.lfCharSet;
    d.face.assign(lf.lfFaceName, wcsnlen(lf.lfFaceName, LF_FACESIZE));
    return d;
}

int CALLBACK NoteFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;  // one is enough
}

}  // namespace

GdiMeasurer::GdiMeasurer() {
    // A memory context starts with a monochrome bitmap, for which fonts may
    // be rendered (and advanced) without smoothing; give it one of the
    // screen's format so that words measure as they will be painted.
    window_dc screen(nullptr);
    dc_.reset(::CreateCompatibleDC(screen.get()));
    surface_.reset(::CreateCompatibleBitmap(screen.get(), 1, 1));
    if (!dc_) return;
    ::SetMapMode(dc_.get(), MM_TEXT);
    if (surface_) ::SelectObject(dc_.get(), surface_.get());
}

GdiMeasurer::~GdiMeasurer() {
    // The context goes before the bitmap selected into it.
    dc_.reset();
}

BaseFont GdiMeasurer::DefaultFont() {
    HGDIOBJ stock = ::GetStockObject(DEFAULT_GUI_FONT);
    LOGFONTW lf{};
    ::GetObjectW(stock, sizeof(lf), &lf);
    return BaseFont{DescFromLogFont(lf), stock};
}

FontId GdiMeasurer::MakeFont(const FontDesc& desc) {
    LOGFONTW lf{};
    lf.lfHeight = desc.height;
    lf.lfWeight = desc.weight;
    lf.lfItalic = desc.italic;
    lf.lfUnderline = desc.underline;
    lf.lfStrikeOut = desc.strikeOut;
    lf.lfCharSet = desc.charSet;
    lf.lfOutPrecision = OUT_TT_PRECIS;
    const size_t n = std::min<size_t>(desc.face.size(), LF_FACESIZE - 1);
    std::copy_n(desc.face.data(), n, lf.lfFaceName);
    return ::CreateFontIndirectW(&lf);
}

void GdiMeasurer::ReleaseFont(FontId font) {
    unique_hfont owned(AsFont(font));
}

FontMetrics GdiMeasurer::Metrics(FontId font) {
    TEXTMETRICW tm{};
    if (dc_) {
        select_object_scope select(dc_.get(), const_cast<void*>(font));
        ::GetTextMetricsW(dc_.get(), &tm);
    }
    return FontMetrics{tm.tmAscent, tm.tmDescent};
}

TextExtent GdiMeasurer::Measure(FontId font, const std::wstring& text) {
    TextExtent extent;
    if (!dc_) return extent;
    select_object_scope select(dc_.get(), const_cast<void*>(font));
    const int length = static_cast<int>(text.size());
    // The end of every character as well as the whole: TextOut may place the
    // characters of a word at other advances than the extent calls report
    // (hinted or embedded-bitmap sizes), and the word would then be drawn
    // wider or narrower than the room it was given.
    std::vector<int> ends(text.size());
    SIZE size{};
    int fit = 0;
    if (length > 0 && ::GetTextExtentExPointW(dc_.get(), text.c_str(), length, INT_MAX, &fit,
                                              ends.data(), &size) &&
        fit == length) {
        extent.advances.resize(text.size());
        for (size_t i = 0; i < ends.size(); ++i)
            extent.advances[i] = ends[i] - (i ? ends[i - 1] : 0);
    } else {
        ::GetTextExtentPoint32W(dc_.get(), text.c_str(), length, &size);
    }
    extent.width = size.cx;
    extent.height = size.cy;
    return extent;
}

bool GdiMeasurer::HasFontFamily(const std::wstring& face) {
    if (!dc_ || face.empty()) return false;
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    const size_t n = std::min<size_t>(face.size(), LF_FACESIZE - 1);
    std::copy_n(face.data(), n, lf.lfFaceName);
    bool found = false;
    ::EnumFontFamiliesExW(dc_.get(), &lf, NoteFamily, reinterpret_cast<LPARAM>(&found), 0);
    return found;
}

void GdiPainter::PaintText(FontId font, Colour colour, int x, int y, const std::wstring& text,
                            const std::vector<int>& advances) {
    select_object_scope select(dc_, const_cast<void*>(font));
    ::SetTextColor(dc_, colour);
    const int length = static_cast<int>(text.size());
    if (advances.size() == text.size())
        ::ExtTextOutW(dc_, x, y, 0, nullptr, text.c_str(), length, advances.data());
    else
        ::TextOutW(dc_, x, y, text.c_str(), length);
}

void GdiPainter::PaintImage(ImageId image, int naturalWidth, int naturalHeight, int x, int y,
                             int width, int height) {
    if (!imageDc_) return;
    select_object_scope select(imageDc_, const_cast<void*>(image));
    ::SetStretchBltMode(dc_, COLORONCOLOR);
    ::StretchBlt(dc_, x, y, width, height, imageDc_, 0, 0, naturalWidth, naturalHeight, SRCCOPY);
}

}  // namespace vedoziro
