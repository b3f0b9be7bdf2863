#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "vedoziro/flow_layout.h"
#include "vedoziro/html_document.h"
#include "vedoziro/tests/fixed_measurer.h"
#include "vedoziro/tests/test_support.h"

namespace vedoziro::testing {
namespace {

// With the fixed measurer a character is 6 px wide and a text line 13 px tall.
constexpr int kChar = 6;
constexpr int kLine = 13;

struct LaidOut {
    LaidOut(const std::string& html, int width, int margin = 0)
        : source(html), doc(measurer, nullptr) {
        EXPECT_TRUE(doc.Build(source.Root()));
        layout.SetMargins(margin, margin);
        layout.LayOutLines(doc.First(), width);
    }
    CHTMLText* Word(const std::string& text) const {
        for (CHTMLText* t : Words(doc))
            if (Narrow(t->text) == text) return t;
        ADD_FAILURE() << "no word " << text;
        return nullptr;
    }
    // Index of the line that holds an element.
    int LineOf(const CFlowElement* e) const {
        const auto& lines = layout.Lines();
        for (size_t i = 0; i < lines.size(); ++i)
            for (CFlowElement* f = lines[i].first;; f = f->next) {
                if (f == e) return static_cast<int>(i);
                if (f == lines[i].last) break;
            }
        return -1;
    }
    FixedMeasurer measurer;
    Html source;
    HTMLDocument doc;
    FlowLayout layout;
};

TEST(Layout, WrapsWordsAndSkipsSpacesAtLineStarts) {
    // "aaa bbb ccc" is 66 px; 50 px hold "aaa bbb" (42) and the space after it.
    LaidOut l("aaa bbb ccc", 50);
    ASSERT_EQ(l.layout.Lines().size(), 2u);
    EXPECT_EQ(l.Word("aaa")->x, 0);
    EXPECT_EQ(l.Word("bbb")->x, 4 * kChar);
    EXPECT_EQ(l.Word("ccc")->x, 0);
    EXPECT_EQ(l.Word("ccc")->y, kLine);
    EXPECT_EQ(l.layout.ContentHeight(), 2 * kLine);
    EXPECT_EQ(l.layout.ContentWidth(), 50);
}

TEST(Layout, MarginsFrameTheContent) {
    LaidOut l("aaa bbb ccc", 56, 3);
    EXPECT_EQ(l.Word("aaa")->x, 3);
    EXPECT_EQ(l.Word("aaa")->y, 3);
    EXPECT_EQ(l.Word("ccc")->y, 3 + kLine);
    EXPECT_EQ(l.layout.ContentHeight(), 2 * kLine + 6);
    EXPECT_EQ(l.layout.ContentWidth(), 56);
}

TEST(Layout, AWordWiderThanTheControlGetsALineAndAHorizontalBar) {
    LaidOut l("a abcdefghijklmnopqrst b", 60);  // the long word is 120 px
    CHTMLText* wide = l.Word("abcdefghijklmnopqrst");
    EXPECT_EQ(l.LineOf(l.Word("a")), 0);
    EXPECT_EQ(l.LineOf(wide), 1);
    EXPECT_EQ(wide->x, 0);
    EXPECT_EQ(l.LineOf(l.Word("b")), 2);
    EXPECT_EQ(l.layout.ContentWidth(), 120);
    auto bars = ChooseScrollBars(l.layout.ContentWidth(), l.layout.ContentHeight(), 60, 200, 16, 16);
    EXPECT_TRUE(bars.horizontal);
    EXPECT_FALSE(bars.vertical);
    EXPECT_EQ(bars.pageHeight, 200 - 16);
}

TEST(Layout, AWideWordInACentredLineStaysAtTheMargin) {
    LaidOut l("<center>abcdefghijklmnopqrst</center>", 60);
    EXPECT_EQ(l.Word("abcdefghijklmnopqrst")->x, 0);
}

TEST(Layout, VerticalBarOnlyWhenTheContentIsTaller) {
    FixedMeasurer measurer;
    Html html("aaaa bbbb cccc dddd eeee ffff");  // 29 chars: 174 px
    HTMLDocument doc(measurer, nullptr);
    ASSERT_TRUE(doc.Build(html.Root()));
    FlowLayout layout;
    // 60 px wide: two words a line, three lines, 39 px.
    auto fits = LayOutForWindow(layout, doc.First(), 60, 60, 3 * kLine, 16, 16);
    EXPECT_FALSE(fits.vertical);
    EXPECT_FALSE(fits.horizontal);
    EXPECT_EQ(layout.ContentWidth(), 60);

    // One pixel less: a bar, and the lines are laid out again 16 px narrower
    // (one word a line), without a horizontal bar.
    auto taller = LayOutForWindow(layout, doc.First(), 60, 60, 3 * kLine - 1, 16, 16);
    EXPECT_TRUE(taller.vertical);
    EXPECT_FALSE(taller.horizontal);
    EXPECT_EQ(layout.ContentWidth(), 44);
    EXPECT_EQ(layout.Lines().size(), 6u);
    EXPECT_EQ(taller.pageWidth, 44);
}

TEST(Layout, ScrollBarDecisionTable) {
    struct Case {
        int contentW, contentH, w, h;
        bool vertical, horizontal;
    } cases[] = {
        {100, 100, 100, 100, false, false},
        {100, 101, 100, 100, true, true},   // the vertical bar makes the width too small
        {101, 100, 100, 100, true, true},   // and the horizontal one the height
        {101, 50, 100, 100, false, true},
        {84, 101, 100, 100, true, false},
    };
    for (const auto& c : cases) {
        auto bars = ChooseScrollBars(c.contentW, c.contentH, c.w, c.h, 16, 16);
        EXPECT_EQ(bars.vertical, c.vertical) << c.contentW << "x" << c.contentH;
        EXPECT_EQ(bars.horizontal, c.horizontal) << c.contentW << "x" << c.contentH;
    }
}

TEST(Layout, TextBesideALeftFloatReturnsToTheMarginBelowIt) {
    // The image is 40 x 30 (45 with its margin), which leaves 35 px beside
    // it: one word a line. Lines are 13 px, so the first three lines (0, 13,
    // 26) run beside it and the fourth (39) has the full width again.
    LaidOut l("<img src='i' width='40' height='30' align='left'/>"
              "aaa bbb ccc ddd eee", 80);
    auto img = ElementsOfKind<CHTMLImage>(l.doc, kKindImage)[0];
    EXPECT_EQ(img->x, 0);
    EXPECT_EQ(img->y, 0);
    for (const char* w : {"aaa", "bbb", "ccc"}) EXPECT_EQ(l.Word(w)->x, 45) << w;
    EXPECT_EQ(l.Word("bbb")->y, kLine);
    EXPECT_EQ(l.Word("ccc")->y, 2 * kLine);
    EXPECT_EQ(l.Word("ddd")->x, 0);
    EXPECT_EQ(l.Word("ddd")->y, 3 * kLine);
    EXPECT_EQ(l.Word("eee")->x, 4 * kChar);

    // The float is hit beside and below the first line; text beside it too.
    EXPECT_EQ(l.layout.HitTest(10, 20), img);
    EXPECT_EQ(l.layout.HitTest(46, 14), l.Word("bbb"));
    EXPECT_EQ(l.layout.HitTest(10, 35), nullptr);  // below the image, left of "ccc"
}

TEST(Layout, ASpaceAfterTheFloatsThatOpenALineIsSkipped) {
    LaidOut l("<img src='i' width='40' height='30' align='left'/> aaa bbb", 200);
    EXPECT_EQ(l.Word("aaa")->x, 45);
    EXPECT_EQ(l.Word("bbb")->x, 45 + 4 * kChar);
    const auto spaces = ElementsOfKind<CHTMLText>(l.doc, kKindText);
    EXPECT_TRUE(spaces[0]->hidden);   // the one after the image
    EXPECT_FALSE(spaces[2]->hidden);  // between the words
}

TEST(Layout, RightFloatsStackFromTheRightEdge) {
    LaidOut l("<img src='i' width='20' height='30' align='right'/>"
              "<img src='j' width='10' height='10' align='right'/>aaa", 100);
    auto imgs = ElementsOfKind<CHTMLImage>(l.doc, kKindImage);
    EXPECT_EQ(imgs[0]->x, 100 - 25);
    EXPECT_EQ(imgs[1]->x, 100 - 25 - 15);
    EXPECT_EQ(l.Word("aaa")->x, 0);
}

TEST(Layout, TheContentReachesDownToTheLowestFloat) {
    // With 3 px margins. The first case is a 90 px document (an 84 px line)
    // whose float ends at 99 px: it must be 102 px tall, not 90.
    struct Case {
        const char* html;
        int contentHeight;
    } cases[] = {
        {"<img src='f' width='40' height='96' align='left'/><img src='i' width='10' height='84'/>",
         3 + 96 + 3},
        {"<img src='f' width='40' height='30' align='left'/>aaa", 3 + 30 + 3},
        {"<img src='f' width='40' height='30' align='right'/>aaa", 3 + 30 + 3},
        // A float that has expired above the last line changes nothing.
        {"<img src='f' width='40' height='10' align='left'/>aaa<br/>bbb<br/>ccc", 3 + 3 * kLine + 3},
        // Floats alone, without any line of text.
        {"<img src='f' width='40' height='50' align='left'/>"
         "<img src='g' width='40' height='70' align='right'/>",
         3 + 70 + 3},
    };
    for (const Case& c : cases) {
        LaidOut l(c.html, 200, 3);
        EXPECT_EQ(l.layout.ContentHeight(), c.contentHeight) << c.html;
    }

    // In a 100 px window the float needs the vertical bar to be reached.
    LaidOut l(cases[0].html, 200, 3);
    auto bars = LayOutForWindow(l.layout, l.doc.First(), 200, 200, 100, 16, 16);
    EXPECT_TRUE(bars.vertical);
    EXPECT_EQ(ClampScrollPosition(1000, bars.pageHeight, l.layout.ContentHeight()), 2);
}

TEST(Layout, HugeSizesFromTheDocumentStayInRange) {
    // The largest picture a document can ask for, floating, beside text.
    LaidOut l("<img src='f' width='2147483647' height='2147483647' align='left'/>aaa bbb", 200, 3);
    EXPECT_EQ(l.layout.ContentWidth(), kMaxImageSide + kFloatMargin + 6);
    EXPECT_EQ(l.layout.ContentHeight(), kMaxImageSide + 6);
    EXPECT_EQ(l.Word("aaa")->x, 3 + kMaxImageSide + kFloatMargin);

    // However many of them: lines of the largest pictures one under the
    // other, and a row of the largest floats, add up beyond int.
    std::vector<std::unique_ptr<CHTMLImage>> images;
    for (int i = 0; i < 2 * 140000; ++i) {
        auto img = std::make_unique<CHTMLImage>();
        img->width = img->height = img->ascent = kMaxImageSide;
        if (i % 2) img->floatSide = kFloatRight;
        if (!images.empty()) images.back()->next = img.get();
        images.push_back(std::move(img));
    }
    FlowLayout layout;
    layout.LayOutLines(images.front().get(), 100);
    EXPECT_GT(layout.ContentHeight(), 0);
    for (const auto& img : images) {
        ASSERT_GE(img->y, 0);
        ASSERT_GE(img->y + img->Height(), img->y);
    }
    EXPECT_EQ(layout.HitTest(-1, -1), nullptr);
}

TEST(Layout, ListItemsHangIndentedAndTheListEndsAtTheMargin) {
    // The marker column of an unordered list is "- ", 12 px.
    LaidOut l("<ul><li>aaa bbb ccc</li><li>ddd</li></ul>eee", 12 + 50);
    auto markers = ElementsOfKind<CHTMLListItemSymbol>(l.doc, kKindListMarker);
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0]->x, 0);
    EXPECT_EQ(l.Word("aaa")->x, 12);
    EXPECT_EQ(l.Word("bbb")->x, 12 + 4 * kChar);
    EXPECT_EQ(l.Word("ccc")->x, 12);  // a continuation line keeps the indent
    EXPECT_GT(l.Word("ccc")->y, l.Word("aaa")->y);
    EXPECT_EQ(markers[1]->x, 0);
    EXPECT_EQ(l.Word("ddd")->x, 12);
    EXPECT_EQ(l.Word("eee")->x, 0);
    EXPECT_GT(l.Word("eee")->y, l.Word("ddd")->y);
}

TEST(Layout, NestedListsIndentTwice) {
    LaidOut l("<ol><li>aaa<ul><li>bbb ccc</li></ul></li><li>ddd</li></ol>", 100);
    auto markers = ElementsOfKind<CHTMLListItemSymbol>(l.doc, kKindListMarker);
    const int outer = markers[0]->width;
    EXPECT_EQ(l.Word("aaa")->x, outer);
    EXPECT_EQ(markers[1]->x, outer);
    EXPECT_EQ(l.Word("bbb")->x, outer + 12);
    EXPECT_EQ(markers[2]->x, 0);
    EXPECT_EQ(l.Word("ddd")->x, outer);
}

TEST(Layout, HorizontalAlignment) {
    struct Case {
        const char* html;
        int x;
    } cases[] = {
        {"<center>ab</center>", (100 - 12) / 2},
        {"<p align='center'>ab</p>", (100 - 12) / 2},
        {"<p align='RIGHT'>ab</p>", 100 - 12},
        {"<p align='left'>ab</p>", 0},
        {"<p align='justify'>ab</p>", 0},
    };
    for (const auto& c : cases) {
        LaidOut l(c.html, 100);
        EXPECT_EQ(l.Word("ab")->x, c.x) << c.html;
    }
    // Right alignment beside a left float uses the room that is left.
    LaidOut beside("<img src='i' width='15' height='40' align='left'/><p align='right'>ab</p>", 100);
    EXPECT_EQ(beside.Word("ab")->x, 100 - 12);
    // A change of alignment ends the line.
    LaidOut mixed("aa<center>bb</center>", 100);
    EXPECT_NE(mixed.Word("aa")->y, mixed.Word("bb")->y);
}

TEST(Layout, VerticalAlignmentsInOneLine) {
    // Text: ascent 9, descent 4 (line 13). Images 20 px tall.
    struct Case {
        const char* align;
        int imageY, textY, height;
    } cases[] = {
        {"bottom", 0, 11, 24},  // baseline: the image stands on the baseline (ascent 20)
        {"top", 0, 0, 20},
        {"middle", 0, 4, 20},   // baseline grows by 20/2 - 13/2 = 4; the line is at least 20
    };
    for (const auto& c : cases) {
        LaidOut l(std::string("ab<img src='i' width='8' height='20' align='") + c.align + "'/>", 100);
        auto img = ElementsOfKind<CHTMLImage>(l.doc, kKindImage)[0];
        EXPECT_EQ(img->y, c.imageY) << c.align;
        EXPECT_EQ(l.Word("ab")->y, c.textY) << c.align;
        EXPECT_EQ(l.layout.Lines()[0].height, c.height) << c.align;
    }
}

TEST(Layout, ParagraphsAndBreaksMakeBlankLines) {
    LaidOut l("a<p>b</p>c<br/><br/>d", 100);
    EXPECT_EQ(l.Word("a")->y, 0);
    EXPECT_EQ(l.Word("b")->y, kLine + 9);  // a blank line of the font's ascent
    EXPECT_EQ(l.Word("c")->y, 2 * kLine + 9);
    EXPECT_EQ(l.Word("d")->y, 3 * kLine + 9 + 9);
}

TEST(Layout, HitTest) {
    LaidOut l("aaa bbb<br/>ccc", 100, 3);
    EXPECT_EQ(l.layout.HitTest(3, 3), l.Word("aaa"));
    EXPECT_EQ(l.layout.HitTest(3 + 4 * kChar + 17, 3 + 12), l.Word("bbb"));
    EXPECT_EQ(l.layout.HitTest(4, 3 + kLine + 1), l.Word("ccc"));
    EXPECT_EQ(l.layout.HitTest(2, 3), nullptr);            // in the margin
    EXPECT_EQ(l.layout.HitTest(80, 3), nullptr);           // right of the text
    EXPECT_EQ(l.layout.HitTest(4, 3 + 2 * kLine), nullptr);  // below the last line
}

TEST(Scrolling, BarRequests) {
    struct Case {
        ScrollRequest request;
        int position, expected;
    } cases[] = {
        {kScrollLineForward, 0, 20},   {kScrollLineBack, 10, 0},   {kScrollPageForward, 10, 110},
        {kScrollPageForward, 250, 300}, {kScrollPageBack, 150, 50}, {kScrollThumb, 0, 77},
        {kScrollToStart, 120, 0},      {kScrollToEnd, 0, 300},     {kScrollLineForward, 295, 300},
    };
    // Range 0..400, page 100: positions 0..300.
    for (const auto& c : cases)
        EXPECT_EQ(ScrollPosition(c.request, c.position, 100, 400, 77), c.expected) << c.request;
    EXPECT_EQ(ScrollPosition(kScrollThumb, 0, 100, 400, 301), 300);
    EXPECT_EQ(ScrollPosition(kScrollPageForward, 0, 100, 50, 0), 0);  // all visible
}

TEST(Scrolling, WheelNeverPassesTheLastPage) {
    struct Case {
        int position, delta, expected;
    } cases[] = {
        {0, -120, 40}, {40, 120, 0}, {0, 120, 0}, {280, -120, 300}, {0, -360, 120},
        {0, -60, 20},  {300, -120, 300},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WheelPosition(c.position, c.delta, 100, 400), c.expected) << c.delta;
}

}  // namespace
}  // namespace vedoziro::testing
