/*
 * Google Test cases for HTMLDocument and its free helper functions, run against FixedMeasurer's
 * fixed metrics. Built parses a snippet and builds it, and the test-support helpers flatten the
 * result into tokens, words or elements of one kind. In the token lists, "~" is a soft break, "|"
 * a hard break, and a bracketed token is a list marker. The cases cover word splitting,
 * white-space collapsing, UTF-8 decoding, font size and face arithmetic, colours, links, list
 * numbering and marker widths, and image sizes and bitmaps delivered later.
 */
#include <gtest/gtest.h>

#include "vedoziro/html_document.h"
#include "vedoziro/tests/fixed_measurer.h"
#include "vedoziro/tests/test_support.h"

namespace vedoziro::testing {
namespace {

using Strings = std::vector<std::string>;

struct Built {
    // Members are built in declaration order, so the measurer and host exist before the document
    // that uses them; the document is destroyed first, while the measurer can still release its
    // fonts.
    explicit Built(const std::string& html) : source(html), doc(measurer, &host) {
        ok = doc.Build(source.Root());
    }
    FixedMeasurer measurer;
    RecordingHost host;
    Html source;
    HTMLDocument doc;
    bool ok = false;
};

struct TokenCase {
    const char* html;
    Strings tokens;
};

TEST(DocumentText, SplitsWordsAndCondensesWhiteSpace) {
    // Leading white space yields no space, because building starts at a space; a run of white
    // space yields one; a comment splits nothing, so "a" and "b" stay apart as two tokens.
    const TokenCase cases[] = {
        {"well-known", {"well-", "known"}},
        {"and/or", {"and", "/or"}},
        {"x/", {"x", "/"}},
        {"Hello, world!", {"Hello,", " ", "world!"}},
        {"a b", {"a", " ", "b"}},
        {"a  b", {"a", " ", "b"}},
        {"a\nb", {"a", " ", "b"}},
        {"a \t\r\n b", {"a", " ", "b"}},
        {"a ", {"a", " "}},
        {"a&nbsp;b", {"a b"}},  // a non-breaking space joins the word
        {"   lead", {"lead"}},
        {"x<br/>  y", {"x", "|", "y"}},
        {"x <br/> y", {"x", " ", "|", "y"}},
        {"<p>  y</p>z", {"~", "|", "y", "~", "z"}},
        {"<b>bold</b> text", {"bold", " ", "text"}},
        {"<unknown>in</unknown> out", {"in", " ", "out"}},
        {"a<!-- note -->b", {"a", "b"}},
        // White space alone between two tags is still a space.
        {"<b>bold</b> <i>it</i>", {"bold", " ", "it"}},
        {"<b>bold</b>\n  <img src='x'/>", {"bold", " ", "<img>"}},
        {"<b>a</b><i>b</i>", {"a", "b"}},
        {"x<br/> <b>y</b>", {"x", "|", "y"}},
        {"<b> <i>y</i></b>", {"y"}},
        {"x <b> <i>y</i></b>", {"x", " ", "y"}},
    };
    for (const auto& c : cases) {
        Built b(c.html);
        ASSERT_TRUE(b.ok) << c.html;
        EXPECT_EQ(Tokens(b.doc), c.tokens) << c.html;
    }
}

TEST(DocumentText, WordsAreMeasuredWithTheirFont) {
    Built b("ab <b>cd</b>");
    auto words = Words(b.doc);
    ASSERT_EQ(words.size(), 2u);
    // The fixed measurer gives 6 px per regular character: "ab" measures 12.
    EXPECT_EQ(words[0]->width, 12);
    EXPECT_EQ(words[1]->width, 14);  // bold is a pixel wider per character
    EXPECT_EQ(FixedMeasurer::Desc(words[1]->font).weight, 700);
    // Painted at the advances it was measured with.
    EXPECT_EQ(words[1]->advances, (std::vector<int>{7, 7}));
    // Ascent 9 and descent 4 add up to the height of 13.
    EXPECT_EQ(words[0]->ascent, 9);
    EXPECT_EQ(words[0]->descent, 4);  // text-metric descent + 1
    EXPECT_EQ(words[0]->height, 13);
}

TEST(DocumentText, DecodesUtf8) {
    // "é", an invalid byte, U+00A0, and U+1F600 as a surrogate pair.
    const std::string text = "\xC3\xA9\xFF" "a\xC2\xA0" "b\xF0\x9F\x98\x80";
    const std::wstring expected = {0xE9, L'a', L' ', L'b', 0xD83D, 0xDE00};
    // The invalid byte leaves no character; the other characters decode as listed.
    EXPECT_EQ(DecodeDocumentText(text.data(), text.size()), expected);
    // A sequence cut short at the end is skipped byte by byte.
    EXPECT_EQ(DecodeDocumentText("a\xE2\x82", 3), L"a");
}

// What a reader sees: words and spaces as they are, hard breaks as "|",
// markers as they are drawn, pictures as "[img]"; soft breaks show nothing.
std::string Shown(const HTMLDocument& doc) {
    std::string out;
    for (const std::string& t : Tokens(doc)) {
        // Skips soft breaks and "/" tokens, which show nothing.
        if (t == "~" || t == "/") continue;
        if (t == "<img>") out += "[img]";
        else if (t.size() > 2 && t.front() == '[') out += t.substr(1, t.size() - 2);
        else out += t;
    }
    return out;
}

// The answer's text reaches the builder as it was written: white space that
// stands alone between two tags is a space where the reader expects one, and
// nothing is added to text or CDATA on the way.
TEST(DocumentText, TextBetweenTagsIsShownAsWritten) {
    // Each case compares the text a reader would see, as Shown builds it.
    const struct {
        const char* html;
        const char* shown;
    } cases[] = {
        {"Choose Tools > <b>Options</b>", "Choose Tools > Options"},
        {"Choose Tools ><b> Options</b>", "Choose Tools > Options"},
        {"Back -> <i>Next</i>", "Back -> Next"},
        {"a<![CDATA[</b> <i>y]]>b", "a</b> <i>yb"},
        {"<![CDATA[ ]]><b>x</b>", "x"},
        {"<b>bold</b> <i>it</i>", "bold it"},
        {"<b>bold</b>\r\n\t<i>it</i>", "bold it"},
        {"<b>bold</b><i>it</i>", "boldit"},
        {"<b>a</b>&#32;<i>b</i>", "a b"},
        {"a<b> </b>b", "a b"},
        {"<a href='u'>link</a> <img src='x'/> <b>b</b>", "link [img] b"},
        {"<p>one</p>\n  <p>two</p>\n", "|one|two"},
        {"x\n<br/>\n y", "x |y"},
        // (a space before a break ends the line unseen)
        {"<ul>\n <li>a</li>\n <li>b</li>\n</ul>\n<p>c</p>", "|- a |- b |c"},
        {"<html>\n <body>\n  <b>a</b>\n </body>\n</html>", "a "},
    };
    // The document must build, and its shown text must match.
    for (const auto& c : cases) {
        Built b(c.html);
        ASSERT_TRUE(b.ok) << c.html;
        EXPECT_EQ(Shown(b.doc), c.shown) << c.html;
    }
}

TEST(DocumentText, ReplaceAll) {
    EXPECT_EQ(ReplaceAll("a&nbsp;b&nbsp;&nbsp;", "&nbsp;", "&#160;"), "a&#160;b&#160;&#160;");
    EXPECT_EQ(ReplaceAll("none", "&nbsp;", "&#160;"), "none");
    // "&nbsp" without its semicolon does not match, so only the complete entity is replaced.
    EXPECT_EQ(ReplaceAll("&nbsp&nbsp;", "&nbsp;", "x"), "&nbspx");
    // The inserted text is not searched again, so each "a" becomes "aa" exactly once.
    EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");
}

TEST(DocumentFonts, SizeAttributeArithmetic) {
    // "2px" gives 2 because only the leading digits are read; "+10" from 3 is clamped to 7.
    struct Case {
        int index;
        const char* value;
        int expected;  // 0 = ignored
    } cases[] = {
        {3, "+10", 7}, {3, "-5", 1}, {3, "0", 0}, {3, "x", 0}, {3, "+0", 0}, {3, "5", 5},
        {5, "+1", 6},  {5, "-1", 4}, {3, "9", 7}, {3, "", 0},  {3, "2px", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(ApplyFontSize(c.index, c.value), c.expected) << c.value;
}

TEST(DocumentFonts, HeightForSize) {
    // Example: -12 at size 2 gives -10.2, rounded to -10; 12 at size 1 gives 7.2, which is 7.
    struct Case {
        int base, size, expected;
    } cases[] = {
        {-12, 3, -12}, {-12, 7, -36}, {-12, 2, -10}, {-12, 1, -7}, {-11, 4, -13},
        {-8, 1, -7},   {12, 1, 7},    {8, 1, 7},     {11, 5, 17},  {-11, 5, -17},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FontHeightForSize(c.base, c.size), c.expected) << c.base << " size " << c.size;
}

TEST(DocumentFonts, FontElementSetsSizeFaceAndColour) {
    Built b("<font size='+10' face=' Nope , Arial ,Verdana' color='#00FF00'>big</font>"
            "<font size='x' face='Nope'>same</font>");
    auto words = Words(b.doc);
    ASSERT_EQ(words.size(), 2u);
    const FontDesc& big = FixedMeasurer::Desc(words[0]->font);
    // "+10" from index 3 clamps to 7, and -12 times 3.0 gives -36.
    EXPECT_EQ(big.height, -36);
    EXPECT_EQ(big.face, L"Arial");
    EXPECT_EQ(big.charSet, kDefaultCharSet);
    EXPECT_EQ(words[0]->colour, 0x00FF00u);
    // Size 'x' is ignored and 'Nope' is not installed, so the font stays as the base font.
    EXPECT_EQ(FixedMeasurer::Desc(words[1]->font).face, L"Fixed Sans");
    EXPECT_EQ(FixedMeasurer::Desc(words[1]->font).height, FixedMeasurer::kBaseHeight);
}

TEST(DocumentFonts, SizeIsRelativeToTheBaseFontNotTheCurrentOne) {
    Built b("<font size='5'><font size='-1'>x</font></font>");
    // Size 5 then '-1' gives index 4, and its height comes from the base height.
    EXPECT_EQ(FixedMeasurer::Desc(Words(b.doc)[0]->font).height, FontHeightForSize(-12, 4));
}

TEST(DocumentFonts, FontsAreSharedAndReleasedWithTheDocument) {
    Built b("<b>a</b> <b>b</b> <i>c</i>");
    // The second `b` reuses the cached bold font.
    EXPECT_EQ(b.measurer.made, 2);  // bold once, italic once
    b.doc.Clear();
    // The bold and italic fonts are released; the base font stays.
    EXPECT_EQ(b.measurer.released, 2);  // the base font is the system's and stays
    EXPECT_EQ(b.doc.First(), nullptr);
}

TEST(DocumentFonts, AFontThatCannotBeMadeKeepsThePreviousOne) {
    FixedMeasurer measurer;
    measurer.failFonts = true;
    Html html("<b>a</b>");
    HTMLDocument doc(measurer, nullptr);
    ASSERT_TRUE(doc.Build(html.Root()));
    // Bold could not be made, so the word keeps the base font and its weight of 400.
    EXPECT_EQ(FixedMeasurer::Desc(Words(doc)[0]->font).weight, 400);
}

TEST(DocumentColours, ParseColour) {
    struct Case {
        const char* text;
        bool ok;
        Colour colour;
    } cases[] = {
        {"#FF0000", true, 0x0000FF}, {"#00ff80", true, 0x80FF00}, {"#123456", true, 0x563412},
        {"red", false, 0},           {"#F00", false, 0},          {"#GG0000", false, 0},
        {"FF0000", false, 0},        {"#FF00000", false, 0},      {"", false, 0},
    };
    for (const auto& c : cases) {
        // The sentinel shows that a failed parse leaves the colour untouched.
        Colour colour = 0xABCDEF;
        EXPECT_EQ(ParseColour(c.text, colour), c.ok) << c.text;
        EXPECT_EQ(colour, c.ok ? c.colour : 0xABCDEFu) << c.text;
    }
}

TEST(DocumentColours, BodyColoursAndLinks) {
    Built b("<html><body bgcolor='#102030' text='#FF0000' link='#00FF00'>"
            "t <a href='http://x/' target='_blank'>link</a> <a name='n'>plain</a>"
            "</body></html>");
    // "#102030" is stored with red and blue swapped.
    EXPECT_EQ(b.doc.Background(), 0x302010u);
    EXPECT_EQ(b.doc.TextColour(), 0x0000FFu);
    EXPECT_EQ(b.doc.LinkColour(), 0x00FF00u);
    auto words = Words(b.doc);
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0]->colour, 0x0000FFu);
    EXPECT_EQ(words[1]->colour, 0x00FF00u);
    EXPECT_EQ(words[1]->linkUrl, "http://x/");
    EXPECT_EQ(words[1]->linkTarget, "_blank");
    EXPECT_TRUE(FixedMeasurer::Desc(words[1]->font).underline);
    // An a without href changes nothing.
    EXPECT_EQ(words[2]->colour, 0x0000FFu);
    EXPECT_FALSE(words[2]->HasLink());
    EXPECT_FALSE(FixedMeasurer::Desc(words[2]->font).underline);

    // An `a` without href has no link, so clicking it or hovering over it reaches no host call.
    words[2]->Click();
    words[2]->MouseOver();
    EXPECT_TRUE(b.host.opened.empty());
    words[1]->MouseOver();
    words[1]->Click();
    EXPECT_EQ(b.host.cursorShown, 1);
    // The recording host joins the URL and the target with '|'.
    EXPECT_EQ(b.host.opened, Strings{"http://x/|_blank"});
}

TEST(DocumentColours, ClearRestoresTheDefaults) {
    Built b("<html><body bgcolor='#000000' link='#00FF00'>x</body></html>");
    b.doc.Clear();
    EXPECT_EQ(b.doc.Background(), kDefaultBackground);
    EXPECT_EQ(b.doc.LinkColour(), kDefaultLinkColour);
}

TEST(DocumentStructure, RefusesWhatIsNotAnHtmlElementWithBody) {
    // A wrong root name, a missing body, or text with no body element are each refused.
    for (const char* text : {"<xhtml><body>a</body></xhtml>", "<html><head/></html>",
                             "<html>text only</html>"}) {
        Built b(text);
        EXPECT_FALSE(b.ok) << text;
        EXPECT_EQ(b.doc.First(), nullptr) << text;
    }
    // Names are matched ignoring case, and the head before the body is skipped.
    Built upper("<HTML><head/><BODY>a</BODY></HTML>");
    EXPECT_TRUE(upper.ok);
    EXPECT_EQ(Tokens(upper.doc), Strings{"a"});
}

TEST(DocumentStructure, DeepNestingIsWalkedWithoutRecursion) {
    // Deeper than the door for outside XML lets through, so built by hand:
    // the builder does not rely on the door for its own safety.
    TiXmlElement html("html");
    TiXmlElement* e = html.LinkEndChild(new TiXmlElement("body"))->ToElement();
    // 3000 nested `i` elements are walked by the explicit stacks, with no recursion.
    for (int i = 0; i < 3000; ++i) e = e->LinkEndChild(new TiXmlElement("i"))->ToElement();
    e->LinkEndChild(new TiXmlText("deep"));
    FixedMeasurer measurer;
    HTMLDocument doc(measurer, nullptr);
    ASSERT_TRUE(doc.Build(&html));
    EXPECT_EQ(Tokens(doc), Strings{"deep"});
}

TEST(DocumentLists, MarkersAndItemEnds) {
    Built b("<ul><li>a</li><li>b</li></ul>after");
    // Each item gives a soft break, a hard break, a marker, its text and "/" at its end; the
    // closing ul adds the last soft break.
    EXPECT_EQ(Tokens(b.doc), (Strings{"~", "|", "[- ]", "a", "/", "~", "|", "[- ]", "b", "/", "~",
                                      "after"}));
}

TEST(DocumentLists, ItemNumbering) {
    // Value '-2' is followed by -1; a huge value clamps to kMaxListNumber and the count stays
    // there; the lowest clamps to kMinListNumber and counts up from it.
    struct Case {
        const char* html;
        std::vector<int> numbers;
    } cases[] = {
        {"<ol><li value='5'>a</li><li>b</li><li>c</li></ol>", {5, 6, 7}},
        {"<ol><li>a</li><b><li>b</li></b><li>c</li></ol>", {1, 2, 3}},  // runs on across inner elements
        {"<ol><li>a<ol><li>x</li><li>y</li></ol></li><li>b</li></ol>", {1, 1, 2, 2}},
        {"<ol><li value='x'>a</li><li value='-2'>b</li><li>c</li></ol>", {1, -2, -1}},
        // Numbers are clamped to nine digits, and the count stops there.
        {"<ol><li value='2147483647'>a</li><li>b</li></ol>", {kMaxListNumber, kMaxListNumber}},
        {"<ol><li value='-2147483647'>a</li><li>b</li></ol>", {kMinListNumber, kMinListNumber + 1}},
    };
    for (const auto& c : cases) {
        Built b(c.html);
        std::vector<int> numbers;
        for (auto* m : ElementsOfKind<CHTMLListItemSymbol>(b.doc, kKindListMarker))
            numbers.push_back(m->number);
        EXPECT_EQ(numbers, c.numbers) << c.html;
    }
}

TEST(DocumentLists, ReservedMarkerWidth) {
    // An ol with n items, each showing "x".
    auto items = [](int n) {
        std::string s = "<ol>";
        for (int i = 0; i < n; ++i) s += "<li>x</li>";
        return s + "</ol>";
    };
    struct Case {
        std::string html;
        int width;
    } cases[] = {
        // '4' is the widest digit (8 px); "44. " = 8 + 8 + 6 + 6.
        {items(12), 28},
        {items(9), 20},
        {"<ol><li value='99'>a</li><li>b</li></ol>", 36},  // 100 is used: "444. "
        // Items of a nested list do not widen the outer one.
        {"<ol><li>a<ol><li>1</li><li>2</li><li>3</li><li>4</li>"
         "<li>5</li><li>6</li><li>7</li><li>8</li><li>9</li><li>10</li></ol></li></ol>", 20},
        {"<ul><li>a</li></ul>", 12},  // "- "
    };
    for (const auto& c : cases) {
        Built b(c.html);
        auto markers = ElementsOfKind<CHTMLListItemSymbol>(b.doc, kKindListMarker);
        ASSERT_FALSE(markers.empty());
        EXPECT_EQ(markers[0]->width, c.width) << c.html;
        EXPECT_EQ(markers[0]->Float(), kFloatLeft);
        EXPECT_EQ(markers[0]->FloatGroup(), 1);
        // Each marker stores the width of its own text, which can be less than the reserved width.
        for (auto* m : markers) EXPECT_EQ(m->markerTextWidth, FixedMeasurer().Measure(m->font, m->markerText).width);
    }
    Built twelve(items(12));
    auto markers = ElementsOfKind<CHTMLListItemSymbol>(twelve.doc, kKindListMarker);
    EXPECT_EQ(markers[0]->markerText, L"1. ");
    EXPECT_EQ(markers[11]->markerText, L"12. ");
    // The twelfth marker reserves the same width as the first, since the list reserves one width
    // for all.
    EXPECT_EQ(markers[11]->width, 28);
}

// Records the image requests and cancellations the document makes.
class RecordingImages : public IDocumentImages {
public:
    void RequestImage(const std::string& url) override { requested.push_back(url); }
    void CancelImageLoading() override { ++cancelled; }
    Strings requested;
    int cancelled = 0;
};

TEST(DocumentImages, SizesFloatsAndLateBitmaps) {
    FixedMeasurer measurer;
    RecordingImages images;
    HTMLDocument doc(measurer, nullptr);
    doc.SetImageRequester(&images);
    Html html("<img src='a.gif' width='40' height='30' align='left'/>"
              "<img src='b.gif' align='middle'/><img src='a.gif' width='x' align='RIGHT'/>"
              "<img alt='no source'/>");
    ASSERT_TRUE(doc.Build(html.Root()));
    // Build begins with Clear, which cancels loading once.
    EXPECT_EQ(images.cancelled, 1);  // Build clears first
    // The repeated source is requested again, and the img without src is not requested.
    EXPECT_EQ(images.requested, (Strings{"a.gif", "b.gif", "a.gif"}));
    auto imgs = ElementsOfKind<CHTMLImage>(doc, kKindImage);
    ASSERT_EQ(imgs.size(), 3u);
    // A given width of 40 plus the float margin gives 45.
    EXPECT_EQ(imgs[0]->width, 45);
    EXPECT_EQ(imgs[0]->height, 30);
    EXPECT_EQ(imgs[0]->Float(), kFloatLeft);
    EXPECT_EQ(imgs[1]->VerticalAlignment(), kAlignMiddle);
    EXPECT_EQ(imgs[1]->width, 0);
    EXPECT_EQ(imgs[2]->Float(), kFloatRight);
    // The invalid width 'x' stays not given.
    EXPECT_EQ(imgs[2]->givenWidth, -1);

    int bitmap = 0;
    EXPECT_TRUE(doc.SetImage("a.gif", &bitmap, 16, 8));
    // The source comparison is case-sensitive.
    EXPECT_FALSE(doc.SetImage("A.GIF", &bitmap, 16, 8));
    EXPECT_EQ(imgs[0]->width, 45);  // given sizes win
    EXPECT_EQ(imgs[0]->height, 30);
    // The natural width of 16 plus the float margin gives 21, because no width was given.
    EXPECT_EQ(imgs[2]->width, 21);  // natural width + float margin
    EXPECT_EQ(imgs[2]->height, 8);
    EXPECT_EQ(imgs[2]->ascent, 8);
    EXPECT_EQ(imgs[2]->bitmap, &bitmap);
    EXPECT_EQ(imgs[1]->bitmap, nullptr);
}

TEST(DocumentNumbers, SizesAndValuesAreClampedToTheirLimits) {
    struct Case {
        const char* html;
        int givenWidth, givenHeight, width, height;
    } cases[] = {
        {"<img src='a' width='2147483647' height='2147483647' align='left'/>", kMaxImageSide,
         kMaxImageSide, kMaxImageSide + kFloatMargin, kMaxImageSide},
        {"<img src='a' width='16385' height='16384'/>", kMaxImageSide, kMaxImageSide, kMaxImageSide,
         kMaxImageSide},
        // Beyond int, negative or no number: not given, as before.
        {"<img src='a' width='99999999999' height='-5' align='right'/>", -1, -1, kFloatMargin, 0},
        {"<img src='a' width=' 12 ' height='3x'/>", 12, -1, 12, 0},
    };
    // For each image both the given sizes and the laid-out sizes are checked.
    for (const Case& c : cases) {
        Built b(c.html);
        auto imgs = ElementsOfKind<CHTMLImage>(b.doc, kKindImage);
        ASSERT_EQ(imgs.size(), 1u) << c.html;
        EXPECT_EQ(imgs[0]->givenWidth, c.givenWidth) << c.html;
        EXPECT_EQ(imgs[0]->givenHeight, c.givenHeight) << c.html;
        EXPECT_EQ(imgs[0]->width, c.width) << c.html;
        EXPECT_EQ(imgs[0]->height, c.height) << c.html;
    }

    // A picture brings its own size: a huge one is laid out at the limit but
    // still painted from its whole bitmap.
    Built b("<img src='a' align='left'/><img src='a'/>");
    int bitmap = 0;
    // The natural width of 65535 is kept for painting, but the layout width is held at the limit.
    ASSERT_TRUE(b.doc.SetImage("a", &bitmap, 65535, 1));
    auto imgs = ElementsOfKind<CHTMLImage>(b.doc, kKindImage);
    EXPECT_EQ(imgs[0]->width, kMaxImageSide + kFloatMargin);
    EXPECT_EQ(imgs[1]->width, kMaxImageSide);
    EXPECT_EQ(imgs[1]->naturalWidth, 65535);
}

}  // namespace
}  // namespace vedoziro::testing
