/*
 * Checks which pack file names OrderPackFiles keeps and in what order, the paths and search
 * patterns it builds from a folder, and the tag list CandidateTags returns.
 */
#include <gtest/gtest.h>

#include "lang/pack_files.h"

namespace {

// Uses a folder with one trailing backslash and the real prefix and extension, and keeps only the
// file names so that each case compares an order of names.
std::vector<std::wstring> Order(const wchar_t* code, const std::vector<std::wstring>& names) {
    std::vector<std::wstring> out;
    for (const PackFileEntry& e : OrderPackFiles(L"C:\\app\\lang\\", kPackPrefix, kPackExtension, LanguageTag(code), names))
        out.push_back(e.fileName);
    return out;
}

TEST(PackFiles, OrderForAWantedLanguage) {
    struct Case {
        const wchar_t* code;
        std::vector<std::wstring> listed;
        std::vector<std::wstring> tried;
    } cases[] = {
        // Equal score: the one-part code first.
        {L"de-at", {L"vel_rira-de-de.velLang", L"vel_rira-de.velLang"}, {L"vel_rira-de.velLang", L"vel_rira-de-de.velLang"}},
        {L"en-us",
         {L"vel_rira-en-gb.velLang", L"vel_rira-en.velLang", L"vel_rira-en-us.velLang"},
         {L"vel_rira-en-us.velLang", L"vel_rira-en.velLang", L"vel_rira-en-gb.velLang"}},
        // Same score and part count: by name, without regard to case.
        {L"en", {L"vel_rira-en-us.velLang", L"vel_rira-en-GB.velLang", L"vel_rira-en-au.velLang"},
         {L"vel_rira-en-au.velLang", L"vel_rira-en-GB.velLang", L"vel_rira-en-us.velLang"}},
        // Other languages, no code, a foreign extension, case of the code.
        {L"de",
         {L"vel_rira-fr.velLang", L"vel_rira-.velLang", L"vel_rira-de.velLang.bak", L"vel_rira-DE.velLang",
          L"vel_rira-de.VELLANG", L"de.velLang", L"vel_rira-de"},
         {L"vel_rira-de.VELLANG"}},
        {L"x-abc-de", {L"vel_rira-x-abc.velLang", L"vel_rira-x-abd.velLang"}, {L"vel_rira-x-abc.velLang"}},
    };
    // In the "de" case only the name with the upper-case extension survives. "-DE" fails the
    // case-sensitive score, ".bak" and the missing extension fail the extension check,
    // "de.velLang" lacks the prefix, and "vel_rira-.velLang" has an empty code.
    for (const auto& c : cases) EXPECT_EQ(Order(c.code, c.listed), c.tried);
}

// The folder here ends in a slash: that one separator is dropped and a backslash is put in its
// place.
TEST(PackFiles, EntriesCarryPathTagAndScore) {
    auto list = OrderPackFiles(L"C:\\app\\lang/", kPackPrefix, kPackExtension, LanguageTag(L"en-us"),
                               {L"vel_rira-en-us.velLang"});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].path, L"C:\\app\\lang\\vel_rira-en-us.velLang");
    EXPECT_EQ(list[0].tag.Text(), L"en-us");
    // Both parts of "en-us" equal those of the wanted tag, so the score is 2.
    EXPECT_EQ(list[0].score, 2u);
    // The pattern uses only the first part, "en", so a listing also returns en-gb and the one-part
    // en.
    EXPECT_EQ(PackSearchPattern(L"C:\\app\\lang\\", kPackPrefix, kPackExtension, LanguageTag(L"en-us")),
              L"C:\\app\\lang\\vel_rira-en*.velLang");
    // A folder without a separator gets one added, and the empty tag leaves only "*" between
    // prefix and extension.
    EXPECT_EQ(PackSearchPattern(L"lang", L"p-", L".x", LanguageTag(L"")), L"lang\\p-*.x");
}

TEST(PackFiles, CandidateLanguages) {
    struct Case {
        const wchar_t* product;
        const wchar_t* locale;
        bool fallback;
        std::vector<std::wstring> tags;
    } cases[] = {
        {L"de-at", L"fr-fr", true, {L"de-at", L"en-us"}},
        {L"", L"fr", true, {L"fr", L"en-us"}},
        {L"", L"", true, {L"en-us"}},
        {L"en-us", L"", true, {L"en-us", L"en-us"}},
        {L"", L"fr-fr", false, {L"fr-fr"}},
        {L"", L"", false, {}},
    };
    // A product language equal to the fallback is still followed by "en-us". With no language and
    // no fallback the list is empty.
    for (const auto& c : cases) {
        std::vector<std::wstring> got;
        for (const LanguageTag& t : CandidateTags(c.product, c.locale, c.fallback)) got.push_back(t.Text());
        EXPECT_EQ(got, c.tags);
    }
}

}  // namespace
