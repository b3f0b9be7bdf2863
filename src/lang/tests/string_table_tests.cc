#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "lang/string_table.h"

namespace {

StringEntry Entry(const std::wstring& key, const std::wstring& text) {
    StringEntry e;
    e.key = key;
    e.text = text;
    return e;
}

// Keys of every kind stay findable, with their own texts, while the table
// grows from a handful of entries to thousands, and none is left after Clear.
TEST(StringTable, EveryKeyIsFoundWhileTheTableGrows) {
    const std::wstring keys[] = {
        L"a",
        L"ab",
        L"ba",  // the same code units in another order
        L"vinet.global.okButton",
        L"vinet.global.okButtons",  // one key the prefix of another
        L"vinet.updateCheck.errorTitle",
        std::wstring(300, L'z'),  // long enough for any hash to wrap
        std::wstring{wchar_t(0xE4), wchar_t(0xFFFF)},  // code units above 0x7F and 0x7FFF
        std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)},  // a surrogate pair
    };
    StringTable table;
    size_t added = 0;
    for (const std::wstring& key : keys) {
        table.Add(Entry(key, L"text of " + key));
        ++added;
    }
    for (int round = 0; round < 4; ++round) {
        for (const std::wstring& key : keys) {
            const StringEntry* found = table.Find(key);
            ASSERT_NE(found, nullptr) << "round " << round;
            EXPECT_EQ(*found->text, L"text of " + key) << "round " << round;
        }
        EXPECT_EQ(table.Find(L"b"), nullptr);
        EXPECT_EQ(table.Find(L"vinet.global.okButto"), nullptr);
        EXPECT_EQ(table.Count(), added);
        // More than the table held, each round.
        const size_t more = 1000 << round;
        for (size_t i = 0; i < more; ++i) table.Add(Entry(L"filler" + std::to_wstring(added + i), L"f"));
        added += more;
    }
    for (size_t i = std::size(keys); i < added; i += 97) {
        EXPECT_NE(table.Find(L"filler" + std::to_wstring(i)), nullptr) << i;
    }

    table.Clear();
    EXPECT_EQ(table.Count(), 0u);
    for (const std::wstring& key : keys) EXPECT_EQ(table.Find(key), nullptr);
    table.Add(Entry(L"a", L"again"));
    ASSERT_NE(table.Find(L"a"), nullptr);
    EXPECT_EQ(*table.Find(L"a")->text, L"again");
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
