/*
 * Gives the flow elements their behaviour. A link reacts to the pointer and to clicks through its
 * host, while text, pictures and list markers paint through the painter interface at the positions
 * the layout set.
 */
#include "vedoziro/flow_element.h"

#include <algorithm>

namespace vedoziro {

void CHTMLElement::MouseOver() {
    if (HasLink() && control) control->ShowLinkCursor();
}

void CHTMLElement::Click() {
    if (!HasLink() || !control) return;
    // Copies: opening may replace the document that owns this element.
    const std::string url = linkUrl;
    const std::string target = linkTarget;
    control->OpenLink(url, target);
}

void CHTMLText::Paint(IPainter& painter) const {
    painter.PaintText(font, colour, x, y, text, advances);
}

// A given size wins over the picture's own, and both are clamped to 0..kMaxImageSide: a picture
// bringing 20000 by 300, with no size given, becomes 16384 by 300. The ascent equals the height,
// so the picture stands on the baseline. A float then widens it by kFloatMargin, so 100 becomes
// 105.
void CHTMLImage::SetBitmap(ImageId image, int naturalWidthPx, int naturalHeightPx) {
    bitmap = image;
    naturalWidth = naturalWidthPx;  // the source rectangle when painting
    naturalHeight = naturalHeightPx;
    width = std::clamp(givenWidth >= 0 ? givenWidth : naturalWidth, 0, kMaxImageSide);
    height = std::clamp(givenHeight >= 0 ? givenHeight : naturalHeight, 0, kMaxImageSide);
    ascent = height;
    if (floatSide != kFloatNone) width += kFloatMargin;
}

// The margin added for a float is taken off again. A right float moves right by that margin, so
// the clear strip lies on its left; for a left float the strip lies on its right. The whole
// natural picture is scaled into the destination size.
void CHTMLImage::Paint(IPainter& painter) const {
    if (!bitmap || width < 1 || height < 1) return;
    int destX = x;
    int destWidth = width;
    if (floatSide != kFloatNone) destWidth -= kFloatMargin;
    if (floatSide == kFloatRight) destX += kFloatMargin;
    if (destWidth < 1) return;
    painter.PaintImage(bitmap, naturalWidth, naturalHeight, destX, y, destWidth, height);
}

// With a reserved width of 30 and marker text 12 pixels wide, the text starts at x + 18.
void CHTMLListItemSymbol::Paint(IPainter& painter) const {
    painter.PaintText(font, colour, x + width - markerTextWidth, y, markerText, markerAdvances);
}

}  // namespace vedoziro
