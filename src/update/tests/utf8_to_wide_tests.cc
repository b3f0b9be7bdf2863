// UTF-8 attribute values to 16-bit text.
#include <gtest/gtest.h>

#include <string>

#include "update/utf8_to_wide.h"

namespace {

TEST(Utf8ToWide, DecodesValidAndSkipsBytesThatBeginNoSequence) {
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
    for (const Case& c : cases) EXPECT_EQ(Utf8ToWide(c.bytes), c.text) << c.bytes;
}

}  // namespace
