/*
 * Lays out a linked list of flow elements into lines and keeps the result for hit testing, beside
 * the scroll arithmetic of the window that shows it. LayOutLines resets all builder state and then
 * builds each line in three steps: StartLine clears the per-line maxima, Place sets horizontal
 * positions and pushes floats, and FinishLine sets vertical positions and alignment shifts,
 * records the line and calls ExpireFloats. Floats live on two stacks, one per side, newest last;
 * leftIndent_ and availableWidth_ are derived from their tops. HitTest reads only lines_ and the
 * element positions, so it is valid only after a layout.
 */
#include "vedoziro/flow_layout.h"

#include <algorithm>

namespace vedoziro {

namespace {

// Positions and running sums stop at this many pixels. Element sizes are far
// smaller (pictures at most kMaxImageSide), so adding one to a position, or
// two positions together, stays inside int however long the document is.
constexpr int kMaxLayoutExtent = 1 << 28;

// The sum is taken in long long and clamped to ±kMaxLayoutExtent, so Add(kMaxLayoutExtent, 5)
// returns kMaxLayoutExtent instead of overflowing.
int Add(int a, int b) {
    const long long sum = static_cast<long long>(a) + b;
    return static_cast<int>(std::clamp<long long>(sum, -kMaxLayoutExtent, kMaxLayoutExtent));
}

}  // namespace

void FlowLayout::LayOutLines(CFlowElement* first, int width) {
    // The width inside both margins, then widened to the widest element; margins are added back
    // after the lines are built.
    contentWidth_ = Add(width, -2 * marginX_);
    for (CFlowElement* e = first; e; e = e->next) {
        contentWidth_ = std::max(contentWidth_, e->Width());
        e->hidden = false;
    }
    lines_.clear();
    leftFloats_.clear();
    rightFloats_.clear();
    leftIndent_ = 0;
    availableWidth_ = contentWidth_;
    currentY_ = marginY_;
    lowestFloatBottom_ = currentY_;

    CFlowElement* e = first;
    while (e) {
        // An element that is skipped at a line start never opens a line; it is hidden and passed
        // over.
        if (e->SkippedAtLineStart()) {
            e->hidden = true;
            e = e->next;
            continue;
        }
        StartLine();
        // The first element is placed even if it is wider than the room left, so every line takes
        // at least one element and the loop always advances.
        Place(e);
        CFlowElement* last = e;
        bool content = e->Float() == kFloatNone;
        // A line ends after an element that ends lines, when the alignment changes, or at a float
        // that follows inline content, which then opens the next line.
        for (CFlowElement* f = e->next; f; f = f->next) {
            if (last->EndsLine()) break;
            if (f->Alignment() != last->Alignment()) break;
            if (f->Float() != kFloatNone && last->Float() == kFloatNone) break;
            // Floats that open a line are no text: a space right after them
            // is still at the start of the line and would indent it.
            if (!content && f->SkippedAtLineStart() && !f->EndsLine()) {
                f->hidden = true;
                last = f;
                continue;
            }
            content = content || f->Float() == kFloatNone;
            // Floats do not advance currentX_; they shrink availableWidth_, so later elements on
            // the same line get less room.
            if (Add(currentX_, f->Width()) > availableWidth_) break;
            Place(f);
            last = f;
        }
        FinishLine(e, last);
        // Elements hidden inside the line lie before last->next and are not visited again.
        e = last->next;
    }
    // A float may reach below the last line (a picture beside one short
    // line): the document ends below whichever is lower.
    contentHeight_ = Add(std::max(currentY_, lowestFloatBottom_), marginY_);
    contentWidth_ = Add(contentWidth_, 2 * marginX_);
}

void FlowLayout::StartLine() {
    currentX_ = 0;
    largestAscent_ = largestDescent_ = 0;
    tallestTop_ = tallestMiddle_ = tallestBottom_ = 0;
}

void FlowLayout::Place(CFlowElement* e) {
    // Records of the float group this element closes lose their group, which lets ExpireFloats pop
    // them once their bottoms are passed.
    const int ended = e->EndedFloatGroup();
    if (ended != kNoFloatGroup) {
        for (auto* list : {&leftFloats_, &rightFloats_})
            for (FloatRecord& r : *list)
                if (r.group == ended) r.group = kNoFloatGroup;
    }

    switch (e->Float()) {
    case kFloatLeft: {
        e->y = currentY_;
        // rightEdge is the indent after this float: indent 0 and width 50 give 50, and the next
        // left float starts at x 50.
        FloatRecord r{Add(leftIndent_, e->Width()), Add(currentY_, e->Height()), e->FloatGroup()};
        e->x = leftIndent_;
        lowestFloatBottom_ = std::max(lowestFloatBottom_, r.bottom);
        leftFloats_.push_back(r);
        leftIndent_ = r.rightEdge;
        availableWidth_ = Add(availableWidth_, -e->Width());
        return;
    }
    case kFloatRight: {
        e->y = currentY_;
        // For right floats, rightEdge sums the widths from the right edge: widths 30 then 20 give
        // 30 and 50, so x is contentWidth_ - 30, then contentWidth_ - 50.
        const int outer = rightFloats_.empty() ? 0 : rightFloats_.back().rightEdge;
        FloatRecord r{Add(e->Width(), outer), Add(currentY_, e->Height()), e->FloatGroup()};
        e->x = Add(contentWidth_, -r.rightEdge);
        lowestFloatBottom_ = std::max(lowestFloatBottom_, r.bottom);
        rightFloats_.push_back(r);
        availableWidth_ = Add(availableWidth_, -e->Width());
        return;
    }
    default:
        break;
    }

    // The x is relative to the content area; FinishLine adds the alignment shift and marginX_.
    e->x = Add(leftIndent_, currentX_);
    currentX_ = Add(currentX_, e->Width());
    switch (e->VerticalAlignment()) {
    case kAlignBaseline:
        largestAscent_ = std::max(largestAscent_, e->Ascent());
        largestDescent_ = std::max(largestDescent_, e->Descent());
        break;
    case kAlignTop:
        tallestTop_ = std::max(tallestTop_, e->Height());
        break;
    case kAlignMiddle:
        tallestMiddle_ = std::max(tallestMiddle_, e->Height());
        break;
    default:
        tallestBottom_ = std::max(tallestBottom_, e->Height());
        break;
    }
}

void FlowLayout::FinishLine(CFlowElement* first, CFlowElement* last) {
    // Baseline-aligned elements set baseline and depth; a taller top-aligned element only adds
    // depth below them.
    int baseline = largestAscent_;
    int height = std::max(Add(largestAscent_, largestDescent_), tallestTop_);
    // Middle-aligned elements grow the line equally above and below. For example, ascent 10 and
    // descent 4 give height 14; a 30-high middle element gives grow 15 - 7 = 8, so height 22 and
    // baseline 18, and height is then raised to 30.
    if (tallestMiddle_ / 2 > height / 2) {
        const int grow = tallestMiddle_ / 2 - height / 2;
        height += grow;
        baseline += grow;
        height = std::max(height, tallestMiddle_);
    }
    // A bottom-aligned element taller than baseline plus descent pushes the baseline down by the
    // difference.
    if (tallestBottom_ > Add(baseline, largestDescent_)) {
        const int grow = tallestBottom_ - Add(baseline, largestDescent_);
        height += grow;
        baseline += grow;
        height = std::max(height, tallestBottom_);
    }

    // A line wider than the room left (one element too wide for it) is not
    // shifted left of the margin by centring or right alignment.
    int shift = 0;
    if (first->Alignment() == kAlignCentre)
        shift = Add(availableWidth_, -currentX_) / 2;
    else if (first->Alignment() == kAlignRight)
        shift = Add(availableWidth_, -currentX_);
    shift = std::max(shift, 0);

    // Walks first to last inclusive. Floats keep the y they got in Place, and only the margin is
    // added to them.
    for (CFlowElement* e = first;; e = e->next) {
        if (e->Float() == kFloatNone) {
            switch (e->VerticalAlignment()) {
            case kAlignBaseline: e->y = Add(currentY_, baseline - e->Ascent()); break;
            case kAlignBottom: e->y = Add(currentY_, height - e->Height()); break;
            case kAlignMiddle: e->y = Add(currentY_, (height - e->Height()) / 2); break;
            default: e->y = currentY_; break;
            }
            e->x = Add(e->x, shift);
        }
        e->x = Add(e->x, marginX_);
        if (e == last) break;
    }

    lines_.push_back(LineRecord{first, last, currentY_, height});
    currentY_ = Add(currentY_, height);
    // Runs after currentY_ moves below the line, so floats that end at this line's bottom no
    // longer narrow the next line.
    ExpireFloats();
}

void FlowLayout::ExpireFloats() {
    for (auto* list : {&leftFloats_, &rightFloats_}) {
        // Only the newest records are popped. An older float that has ended stays until every
        // newer one on its side is gone, and a float still in an open group stays past its bottom.
        while (!list->empty() && list->back().bottom <= currentY_ &&
               list->back().group == kNoFloatGroup)
            list->pop_back();
    }
    leftIndent_ = leftFloats_.empty() ? 0 : leftFloats_.back().rightEdge;
    const int right = rightFloats_.empty() ? 0 : rightFloats_.back().rightEdge;
    availableWidth_ = Add(Add(contentWidth_, -leftIndent_), -right);
}

namespace {
bool BoxHolds(const CFlowElement* e, int px, int py) {
    // The box is half-open: a point on the right or bottom edge lies outside it.
    return e->x <= px && px < e->x + e->Width() && e->y <= py && py < e->y + e->Height();
}
}  // namespace

CFlowElement* FlowLayout::HitTest(int px, int py) const {
    // Lines are walked last to first, and the leading floats of every line are tested whatever its
    // band.
    for (auto line = lines_.rbegin(); line != lines_.rend(); ++line) {
        // Lines above the point still count: the floats that start them may
        // reach down beside later lines, and a floating picture with a link
        // must be clickable over its whole height.
        CFlowElement* e = line->first;
        for (;; e = e->next) {
            if (e->Float() == kFloatNone) break;
            if (BoxHolds(e, px, py)) return e;
            if (e == line->last) {
                e = nullptr;
                break;
            }
        }
        // Inline elements are tested only when py falls in this line's band.
        if (!e || py < line->top || py >= line->top + line->height) continue;
        for (;; e = e->next) {
            // The first element whose x span holds px decides the result: its full box is tested
            // and the search of this line stops.
            if (e->x <= px && px < e->x + e->Width()) {
                if (BoxHolds(e, px, py)) return e;
                break;
            }
            if (e == line->last) break;
        }
    }
    return nullptr;
}

ScrollBarChoice ChooseScrollBars(int contentWidth, int contentHeight, int width, int height,
                                 int verticalBarWidth, int horizontalBarHeight) {
    ScrollBarChoice choice;
    // Each bar takes room from the other direction, so decide twice.
    for (int pass = 0; pass < 2; ++pass) {
        if (!choice.vertical && contentHeight > height) {
            choice.vertical = true;
            width -= verticalBarWidth;
        }
        if (!choice.horizontal && contentWidth > width) {
            choice.horizontal = true;
            height -= horizontalBarHeight;
        }
    }
    choice.pageWidth = std::max(width, 0);
    choice.pageHeight = std::max(height, 0);
    return choice;
}

ScrollBarChoice LayOutForWindow(FlowLayout& layout, CFlowElement* first, int layoutWidth,
                                int width, int height, int verticalBarWidth,
                                int horizontalBarHeight) {
    layout.LayOutLines(first, layoutWidth);
    // A second full layout, one bar narrower, when the first layout is taller than the window.
    if (layout.ContentHeight() > height) layout.LayOutLines(first, layoutWidth - verticalBarWidth);
    return ChooseScrollBars(layout.ContentWidth(), layout.ContentHeight(), width, height,
                            verticalBarWidth, horizontalBarHeight);
}

int ClampScrollPosition(int position, int page, int maximum) {
    // When the page is at least the maximum, the only position left is 0.
    const int last = std::max(maximum - page, 0);
    return std::clamp(position, 0, last);
}

int ScrollPosition(ScrollRequest request, int position, int page, int maximum, int trackPosition) {
    switch (request) {
    case kScrollLineBack: position -= kScrollLineStep; break;
    case kScrollLineForward: position += kScrollLineStep; break;
    case kScrollPageBack: position -= page; break;
    case kScrollPageForward: position += page; break;
    case kScrollThumb: position = trackPosition; break;
    case kScrollToStart: position = 0; break;
    case kScrollToEnd: position = maximum - page; break;
    // kScrollNone and unknown requests leave the position as it is, but it is still clamped.
    default: break;
    }
    return ClampScrollPosition(position, page, maximum);
}

int WheelPosition(int position, int delta, int page, int maximum) {
    // Computed in one division so that the finer steps of high-resolution
    // wheels scroll too; whole notches move 40 pixels.
    const int step = static_cast<int>(static_cast<long long>(delta) * -kWheelStep / kWheelDelta);
    return ClampScrollPosition(position + step, page, maximum);
}

}  // namespace vedoziro
