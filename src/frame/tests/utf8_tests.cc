// The UTF-8 codec: the well-formed forms, every kind of ill-formed sequence
// under both policies, and UTF-16 both ways.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/utf8.h"

namespace {

const std::wstring r(1, wchar_t(0xFFFD));

std::wstring Replaced(const std::string& bytes) { return Utf8ToUtf16(bytes.data(), bytes.size(), Utf8Invalid::kReplace); }
std::wstring Dropped(const std::string& bytes) { return Utf8ToUtf16(bytes.data(), bytes.size(), Utf8Invalid::kDrop); }

TEST(Utf8ToUtf16, ReplacesEachIllFormedPartOnceOrDropsIt) {
    struct Case {
        std::string bytes;
        std::wstring replaced;
        std::wstring dropped;
    } cases[] = {
        {"", L"", L""},
        {"plain", L"plain", L"plain"},
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3), std::wstring(L"a\0b", 3)},  // NUL is a character
        {"\xC2\x80\xDF\xBF", {0x80, 0x7FF}, {0x80, 0x7FF}},
        {"\xE0\xA0\x80\xEF\xBF\xBF", {0x800, 0xFFFF}, {0x800, 0xFFFF}},
        {"\xED\x9F\xBF\xEE\x80\x80", {0xD7FF, 0xE000}, {0xD7FF, 0xE000}},  // either side of the surrogates
        {"\xF0\x90\x80\x80", {0xD800, 0xDC00}, {0xD800, 0xDC00}},
        {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}, {0xDBFF, 0xDFFF}},
        // a stray continuation byte, impossible lead bytes
        {"\x80" "a", r + L"a", L"a"},
        {"\xC0\xAF", r + r, L""},                          // overlong '/'
        {"\xC1\xBF", r + r, L""},
        {"\xF5\x80\x80\x80", r + r + r + r, L""},
        {"\xFE\xFF", r + r, L""},
        // overlong, surrogate and too large: the lead alone is the bad part
        {"\xE0\x80\xAF", r + r + r, L""},
        {"\xF0\x8F\xBF\xBF", r + r + r + r, L""},
        {"\xED\xA0\x80" "c", r + r + r + L"c", L"c"},
        {"\xF4\x90\x80\x80", r + r + r + r, L""},
        // cut short: the start of a sequence is one replacement
        {"x\xE6\x97", L"x" + r, L"x"},
        {"x\xF0\x9F\x98", L"x" + r, L"x"},
        {"\xE6\x97<", r + L"<", L"<"},
        {"\xE6\xE6\xE6", r + r + r, L""},
        {"\xF0\x9F\x98\xC3\xA4", r + L"\u00E4", L"\u00E4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Replaced(c.bytes), c.replaced) << ::testing::PrintToString(c.bytes);
        EXPECT_EQ(Dropped(c.bytes), c.dropped) << ::testing::PrintToString(c.bytes);
    }
}

// Attribute values of update-info documents: C strings, ill-formed bytes left
// out (what the update side asks for at its calls).
TEST(Utf8ToUtf16, DropsBytesThatBeginNoSequenceInCStrings) {
    struct Case {
        std::string bytes;
        std::wstring text;
    } cases[] = {
        {"", L""},
        {"/S /D=C:\\x", L"/S /D=C:\\x"},
        {"\xC3\xA4", {0x00E4}},
        {"\xE0\xA4\x95", {0x0915}},
        {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},      // above U+FFFF: a surrogate pair
        {"\x80" "a", L"a"},                          // lone continuation byte
        {"\xC3" "a", L"a"},                          // lead byte without its continuation
        {"a\xE0\xA4", L"a"},                         // truncated at the end
        {"\xC0\xAF" "b", L"b"},                      // overlong "/" : both bytes skipped
        {"\xE0\x80\xAF", L""},                       // overlong three-byte form
        {"\xED\xA0\x80" "c", L"c"},                  // encoded surrogate
        {"\xF4\x90\x80\x80", L""},                   // above U+10FFFF
        {"\xF5\x80\x80\x80", L""},
        {"\xFF" "d\xFE", L"d"},
        {"\xC3\xA4\xE0\xA4\x95\xC3", {0x00E4, 0x0915}},
        {std::string("a\0b", 3), L"a"},              // ends at NUL
    };
    for (const Case& c : cases) {
        const char* text = c.bytes.c_str();
        EXPECT_EQ(Utf8ToUtf16(text, std::strlen(text), Utf8Invalid::kDrop), c.text) << c.bytes;
    }
}

TEST(Utf8ToUtf16, StrictFormStopsAtTheFirstIllFormedSequence) {
    std::wstring out;
    EXPECT_TRUE(Utf8ToUtf16(std::string("\xC3\xA4z"), out));
    EXPECT_EQ(out, L"\u00E4z");
    EXPECT_FALSE(Utf8ToUtf16(std::string("ab\xC3"), out));
    EXPECT_EQ(out, L"ab");
    EXPECT_FALSE(Utf8ToUtf16(std::string("\xED\xA0\x80"), out));
    EXPECT_EQ(out, L"");
}

TEST(RepairUtf8, KeepsWellFormedBytesAndReplacesTheRest) {
    const std::string rr = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"\xEF\xBF\xBE\xEF\xBB\xBF", "\xEF\xBF\xBE\xEF\xBB\xBF"},  // noncharacter and byte-order mark stay
        {std::string("a\0b", 3), std::string("a\0b", 3)},          // NUL is the caller's business
        {"x\xF0\x9F\x98", "x" + rr},
        {"\x80\xBF", rr + rr},
        {"\xED\xA0\x80", rr + rr + rr},
    };
    for (const Case& c : cases) EXPECT_EQ(RepairUtf8(c.in.data(), c.in.size()), c.out) << ::testing::PrintToString(c.in);
}

TEST(Utf16ToUtf8, EncodesPairsAndReplacesUnpairedSurrogates) {
    struct Case {
        std::wstring in;
        std::string out;
    } cases[] = {
        {L"", ""},
        {{L'a', 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF}, "a\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
        {{0xD800, L'a'}, "\xEF\xBF\xBD" "a"},            // high surrogate without its low one
        {{0xDC00, 0xD800}, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // reversed pair
        {{L'a', 0xD83D}, "a\xEF\xBF\xBD"},               // cut short at the end
        {{0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(Utf16ToUtf8(c.in), c.out) << ::testing::PrintToString(c.out);
}

TEST(Utf8Codec, AppendsOnlyScalarValues) {
    std::string utf8;
    AppendUtf8(utf8, 0xD800);
    AppendUtf8(utf8, 0x110000);
    AppendUtf8(utf8, 0x10FFFF);
    EXPECT_EQ(utf8, "\xEF\xBF\xBD\xEF\xBF\xBD\xF4\x8F\xBF\xBF");
    std::wstring utf16;
    AppendUtf16(utf16, 0xDFFF);
    AppendUtf16(utf16, 0x1F600);
    EXPECT_EQ(utf16, (std::wstring{0xFFFD, 0xD83D, 0xDE00}));
}

}  // namespace
