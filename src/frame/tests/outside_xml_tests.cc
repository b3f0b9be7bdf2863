// The guarded door for outside XML: size and nesting limits, UTF-8 repair,
// the encoding TinyXML reads, "&nbsp;" and white space between tags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <tinyxml.h>

#include "frame/outside_xml.h"
#include "frame/tests/run_on_stack.h"

namespace {

using frame_testing::RunOnStack;

const char kReplacement[] = "\xEF\xBF\xBD";
const char kBom[] = "\xEF\xBB\xBF";

// The door takes bytes and a length: the text is handed over in a buffer of
// exactly its size, without a terminating NUL, so that reading past it shows.
OutsideXmlResult Parse(const std::string& text, TiXmlDocument& document) {
    std::vector<char> bytes(text.begin(), text.end());
    return ParseOutsideXml(bytes.data(), bytes.size(), document);
}

std::string Nested(std::size_t levels, bool closed) {
    std::string text;
    text.reserve(levels * 7);
    for (std::size_t i = 0; i < levels; ++i) text += "<a>";
    if (closed)
        for (std::size_t i = 0; i < levels; ++i) text += "</a>";
    return text;
}

TEST(OutsideXml, RefusesDeepNestingOnASmallStack) {
    struct Case {
        std::size_t levels;
        bool closed;
        OutsideXmlResult expected;
    } cases[] = {
        {1000000, false, OutsideXmlResult::kTooLarge},  // 3 MB: over the size limit first
        {kMaxOutsideXmlBytes / 3, false, OutsideXmlResult::kTooDeep},  // as deep as fits
        {kMaxOutsideXmlDepth + 1, true, OutsideXmlResult::kTooDeep},
        {kMaxOutsideXmlDepth + 1, false, OutsideXmlResult::kTooDeep},
        {40, true, OutsideXmlResult::kParsed},
    };
    for (const Case& c : cases) {
        const std::string text = Nested(c.levels, c.closed);
        OutsideXmlResult result = OutsideXmlResult::kParsed;
        bool empty = false;
        ASSERT_TRUE(RunOnStack(256 * 1024, [&] {
            TiXmlDocument document;
            result = Parse(text, document);
            empty = document.FirstChild() == nullptr;
        }));
        EXPECT_EQ(result, c.expected) << c.levels;
        EXPECT_EQ(empty, c.expected != OutsideXmlResult::kParsed) << c.levels;
    }
}

TEST(OutsideXml, ParsesTheDeepestAllowedDocumentOnAnApplicationThread) {
    OutsideXmlResult result = OutsideXmlResult::kUnparsable;
    ASSERT_TRUE(RunOnStack(1024 * 1024, [&] {
        TiXmlDocument document;
        result = Parse(Nested(kMaxOutsideXmlDepth, true), document);
    }));
    EXPECT_EQ(result, OutsideXmlResult::kParsed);
}

// The scan must never count less than the parser nests: markup that hides a
// '<' from the parser hides it from the scan, and nothing else does.
TEST(OutsideXmlNestingDepth, ReadsMarkupAsTheParserDoes) {
    struct Case {
        const char* text;
        int depth;
    } cases[] = {
        {"<a><b/><c></c></a>", 2},
        {"<a></a><b></b>", 1},
        {"<a><b><c>", 3},                                  // never closed
        {"<a><!-- <b><b> --><c/></a>", 1},                 // comment
        {"<a><!--> <b> --></a>", 1},                       // "<!-->" opens a comment only
        {"<a><![CDATA[<b><b>]]></a>", 1},                  // CDATA
        {"<a><![CDATA[]]><b>]]></b></a>", 2},              // ends at the first "]]>"
        {"<a t=\"<b>\" u='>'><c/></a>", 1},                // quoted values hold '<' and '>'
        {"<a t = \"<b>\"><c>", 2},                         // white space around '='
        {"<a t=\"x\"/><b>", 1},                            // empty element
        {"<a t=x/><b>", 1},                                // ... after an unquoted value
        {"<a t=\"/\"><b>", 2},                             // '/' inside a value
        {"<?xml version=\"1.0\" encoding='>'?><a><b>", 2}, // declaration values hold '>'
        {"<a><?xml x=\"><b>\"?><c>", 3},                   // other words end at '>'
        {"<a><?pi <b>?><c>", 2},                           // a processing instruction ends at '>'
        {"<!DOCTYPE a><a><b>", 2},                         // declarations end at '>'
        {"<a>< b><1><c>", 2},                              // '<' before no name: unknown
        {"<a>x > y &lt; z<b>", 2},                         // text
        {"</a></a><a>", 1},                                // end tags outside any element
        {"<\xC3\xA9><\xEF\xBB\xBF\xC3\xA9>", 2},           // names from 127 up
        {"<a\xEF\xBB\xBF t=\xEF\xBB\xBF\"<b>\"><c>", 2},  // a byte-order mark counts as white space
    };
    for (const Case& c : cases) EXPECT_EQ(OutsideXmlNestingDepth(c.text, 1000), c.depth) << c.text;
}

TEST(OutsideXml, RepairsUtf8) {
    const std::string r = kReplacement;
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},  // valid
        {"\xEF\xBF\xBE\xEF\xBB\xBF", "\xEF\xBF\xBE\xEF\xBB\xBF"},  // noncharacter and mark stay
        // cut short at the end of the text: one replacement each
        {"x\xC3", "x" + r},
        {"x\xE6", "x" + r},
        {"x\xE6\x97", "x" + r},
        {"x\xF0", "x" + r},
        {"x\xF0\x9F", "x" + r},
        {"x\xF0\x9F\x98", "x" + r},
        {"\xE6\xE6\xE6", r + r + r},
        // cut short in the middle
        {"\xE6\x97<", r + "<"},
        {"\xF0\x9F\x98\"", r + "\""},
        // stray continuation bytes, impossible bytes
        {"\x80\xBF", r + r},
        {"\xC0\xAF", r + r},              // overlong '/'
        {"\xC1\xBF", r + r},
        {"\xE0\x80\xAF", r + r + r},      // overlong, three bytes
        {"\xF0\x80\x80\xAF", r + r + r + r},
        {"\xED\xA0\x80", r + r + r},      // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"\xF5\x80", r + r},
        {"\xFF", r},
        {std::string("a\0b", 3), "a" + r + "b"},  // NUL would end the text early
    };
    for (const Case& c : cases)
        EXPECT_EQ(RepairOutsideUtf8(c.in.data(), c.in.size()), c.out) << ::testing::PrintToString(c.in);
}

// Whatever a text announces, it is read as UTF-8: a truncated sequence at its
// end is a replacement character, and references above 127 are UTF-8.
TEST(OutsideXml, ReadsEveryTextAsUtf8) {
    const char* heads[] = {
        "",
        kBom,
        "<?xml version=\"1.0\"?>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
        "\xEF\xBB\xBF<?xml version='1.0' encoding='utf8'?>\r\n",
        "<?xml version='1.0' encoding='ISO-8859-1'?>",
    };
    const char* truncated[] = {"\xC3", "\xE6", "\xE6\x97", "\xF0", "\xF0\x9F", "\xF0\x9F\x98"};
    for (const char* head : heads) {
        TiXmlDocument document;
        ASSERT_EQ(Parse(std::string(head) + "<a>x&#160;&#233;&#x20AC;\xC3\xA9</a>", document),
                  OutsideXmlResult::kParsed) << head;
        EXPECT_EQ(document.RootElement()->GetText(), std::string("x\xC2\xA0\xC3\xA9\xE2\x82\xAC\xC3\xA9")) << head;

        for (const char* tail : truncated) {
            ASSERT_EQ(Parse(std::string(head) + "<a t='" + tail + "'/>", document), OutsideXmlResult::kParsed);
            EXPECT_EQ(std::string(document.RootElement()->Attribute("t")), kReplacement) << head;
            // Ending inside a name or a text: unparsable, and nothing read
            // beyond the buffer (the sanitizers watch).
            EXPECT_EQ(Parse(std::string(head) + "<a>" + tail, document), OutsideXmlResult::kUnparsable);
            EXPECT_EQ(Parse(std::string(head) + "<" + std::string(40, *tail), document),
                      OutsideXmlResult::kUnparsable);
        }
    }
}

TEST(OutsideXml, SizeLimitAtTheBoundary) {
    const std::string frame = "<a></a>";
    for (std::size_t size : {kMaxOutsideXmlBytes, kMaxOutsideXmlBytes + 1}) {
        std::string text = "<a>" + std::string(size - frame.size(), 'x') + "</a>";
        TiXmlDocument document;
        EXPECT_EQ(Parse(text, document),
                  size <= kMaxOutsideXmlBytes ? OutsideXmlResult::kParsed : OutsideXmlResult::kTooLarge)
            << size;
    }
}

TEST(OutsideXml, RefusedTextLeavesTheDocumentEmpty) {
    TiXmlDocument document;
    ASSERT_EQ(Parse("<a/>", document), OutsideXmlResult::kParsed);
    EXPECT_EQ(Parse("<a>", document), OutsideXmlResult::kUnparsable);
    EXPECT_EQ(document.FirstChild(), nullptr);
    ASSERT_EQ(Parse("<a/>", document), OutsideXmlResult::kParsed);
    EXPECT_EQ(Parse("", document), OutsideXmlResult::kUnparsable);
    EXPECT_EQ(document.FirstChild(), nullptr);
}

// "&nbsp;" becomes U+00A0; white space between tags stays as text, and text
// is otherwise left as it was.
TEST(OutsideXml, KeepsTextAndTheSpaceBetweenTags) {
    struct Case {
        const char* text;
        std::vector<std::string> children;  // text nodes as they are, elements as <name>
    } cases[] = {
        {"<r>x&nbsp;y <b>z</b> <i>w</i>\n</r>", {"x\xC2\xA0y ", "<b>", " ", "<i>", "\n"}},
        {"<r>\r\n\t<p/>\n <p/></r>", {"\r\n\t", "<p>", "\n ", "<p>"}},
        {"<r> </r>", {" "}},
        {"<r>&#32;<b/></r>", {" ", "<b>"}},
        {"<r>Tools > <b>Options</b></r>", {"Tools > ", "<b>"}},
        {"<r>a -> <b/></r>", {"a -> ", "<b>"}},
        {"<r><![CDATA[</b> <i>y]]></r>", {"</b> <i>y"}},
        {"<r>&amp;nbsp;</r>", {"&nbsp;"}},
    };
    for (const Case& c : cases) {
        TiXmlDocument document;
        ASSERT_EQ(Parse(c.text, document), OutsideXmlResult::kParsed) << c.text;
        std::vector<std::string> children;
        for (const TiXmlNode* n = document.RootElement()->FirstChild(); n; n = n->NextSibling())
            children.push_back(n->ToElement() ? "<" + std::string(n->Value()) + ">" : std::string(n->Value()));
        EXPECT_EQ(children, c.children) << c.text;
    }
}

}  // namespace
