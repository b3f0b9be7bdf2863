// Line layout of a flow-element list, platform-free: lines with left and
// right floats, per-line alignment and four vertical alignments; the
// scroll-bar decision, scroll arithmetic and hit testing that go with it.
#pragma once

#include <vector>

#include "vedoziro/flow_element.h"

namespace vedoziro {

struct LineRecord {
    CFlowElement* first = nullptr;
    CFlowElement* last = nullptr;
    int top = 0;
    int height = 0;
};

class FlowLayout {
public:
    void SetMargins(int marginX, int marginY) {
        marginX_ = marginX;
        marginY_ = marginY;
    }
    int MarginX() const { return marginX_; }
    int MarginY() const { return marginY_; }

    // Positions every element for a content area `width` pixels wide
    // (margins included). A full pass: nothing of an earlier layout is kept.
    void LayOutLines(CFlowElement* first, int width);

    int ContentWidth() const { return contentWidth_; }
    int ContentHeight() const { return contentHeight_; }
    const std::vector<LineRecord>& Lines() const { return lines_; }

    // The element under a document point, or null.
    CFlowElement* HitTest(int px, int py) const;

private:
    struct FloatRecord {
        int rightEdge;  // left floats: left indent after it; right floats: width of all up to it
        int bottom;
        int group;      // a list level that holds the float, or kNoFloatGroup
    };

    void StartLine();
    void Place(CFlowElement* e);
    void FinishLine(CFlowElement* first, CFlowElement* last);
    void ExpireFloats();

    int marginX_ = 0;
    int marginY_ = 0;
    int contentWidth_ = 0;
    int contentHeight_ = 0;
    std::vector<LineRecord> lines_;

    // Line builder.
    int currentX_ = 0;
    int currentY_ = 0;
    int lowestFloatBottom_ = 0;  // of every float placed so far, expired ones too
    int largestAscent_ = 0;
    int largestDescent_ = 0;
    int tallestTop_ = 0;
    int tallestMiddle_ = 0;
    int tallestBottom_ = 0;
    std::vector<FloatRecord> leftFloats_;   // newest last
    std::vector<FloatRecord> rightFloats_;  // newest last
    int leftIndent_ = 0;
    int availableWidth_ = 0;
};

struct ScrollBarChoice {
    bool vertical = false;
    bool horizontal = false;
    int pageWidth = 0;   // visible width once the bars are in place
    int pageHeight = 0;  // visible height once the bars are in place
};

// Which bars a window of width x height (its client size without bars)
// needs for content of the given size.
ScrollBarChoice ChooseScrollBars(int contentWidth, int contentHeight, int width, int height,
                                 int verticalBarWidth, int horizontalBarHeight);

// The two-pass layout of a window: lay out for `layoutWidth`; if the content
// is taller than `height`, lay out again one vertical bar narrower.
ScrollBarChoice LayOutForWindow(FlowLayout& layout, CFlowElement* first, int layoutWidth,
                                int width, int height, int verticalBarWidth,
                                int horizontalBarHeight);

enum ScrollRequest {
    kScrollLineBack,
    kScrollLineForward,
    kScrollPageBack,
    kScrollPageForward,
    kScrollThumb,  // thumb position and thumb track
    kScrollToStart,
    kScrollToEnd,
    kScrollNone,
};

constexpr int kScrollLineStep = 20;
constexpr int kWheelStep = 40;     // pixels per wheel notch
constexpr int kWheelDelta = 120;   // one notch

// The new position of a bar with range 0..maximum and the given page,
// clamped to 0..maximum - page.
int ScrollPosition(ScrollRequest request, int position, int page, int maximum, int trackPosition);
// The new vertical position after a wheel turn of `delta` (positive = forward = up).
int WheelPosition(int position, int delta, int page, int maximum);
int ClampScrollPosition(int position, int page, int maximum);

}  // namespace vedoziro
