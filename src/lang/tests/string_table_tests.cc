#include <gtest/gtest.h>

#include "lang/string_table.h"

namespace {

TEST(StringTable, HashMatchesHandComputedValues) {
    struct Case {
        std::wstring key;
        uint32_t hash;
    } cases[] = {
        {L"", 0},
        {L"a", 0x61},
        {L"ab", 0xCFB},  // (0x61 << 5) + (0x61 >> 2) + 0x62 = 0xC9A; 0x61 ^ 0xC9A
        // Passes through values with the top bit set, where the shift must
        // copy the sign bit: after "vinet." h is 0xF3CEED04, and with 'g'
        // (0x79DDA080 + 0xFCF3BB41 + 0x67) ^ 0xF3CEED04 = 0x851FB12C.
        {L"vinet.global.okButton", 0x830FB1F7},
        {L"vinet.updateCheck.errorTitle", 0xC7CB66BB},
        // Code units are added as unsigned 16-bit values.
        {std::wstring{wchar_t(0xE4), wchar_t(0xFFFF)}, 0x11C5C},
    };
    for (const Case& c : cases) EXPECT_EQ(HashTextKey(c.key), c.hash);
}

StringEntry Entry(const std::wstring& key, const std::wstring& text) {
    StringEntry e;
    e.key = key;
    e.text = text;
    return e;
}

TEST(StringTable, DoublesWhenLoadPassesFourFifths) {
    StringTable table;
    EXPECT_EQ(table.BucketCount(), 1000u);
    for (int i = 0; i < 800; ++i) table.Add(Entry(L"key" + std::to_wstring(i), L"t"));
    EXPECT_EQ(table.BucketCount(), 1000u);
    table.Add(Entry(L"key800", L"t"));
    EXPECT_EQ(table.BucketCount(), 2000u);
    for (int i = 801; i <= 1600; ++i) table.Add(Entry(L"key" + std::to_wstring(i), L"t"));
    EXPECT_EQ(table.BucketCount(), 4000u);
    for (int i = 0; i <= 1600; ++i) ASSERT_NE(table.Find(L"key" + std::to_wstring(i)), nullptr) << i;
    table.Clear();
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_EQ(table.BucketCount(), 1000u);
    EXPECT_EQ(table.Find(L"key1"), nullptr);
}

TEST(StringTable, LaterRecordShadowsEarlierOneAlsoAfterGrowth) {
    StringTable table;
    table.Add(Entry(L"dup", L"first"));
    table.Add(Entry(L"dup", L"second"));
    ASSERT_NE(table.Find(L"dup"), nullptr);
    EXPECT_EQ(*table.Find(L"dup")->text, L"second");
    // Growth re-links every record; the order within a bucket must survive.
    for (int i = 0; i < 2000; ++i) table.Add(Entry(L"k" + std::to_wstring(i), L"t"));
    EXPECT_EQ(*table.Find(L"dup")->text, L"second");
}

TEST(StringTable, LookupIsExactAndCaseSensitive) {
    StringTable table;
    table.Add(Entry(L"vinet.global.okButton", L"OK"));
    EXPECT_NE(table.Find(L"vinet.global.okButton"), nullptr);
    EXPECT_EQ(table.Find(L"vinet.global.OKButton"), nullptr);
    EXPECT_EQ(table.Find(L"vinet.global.okButto"), nullptr);
    EXPECT_EQ(table.Find(L""), nullptr);
}

}  // namespace
