/*
 * Checks how LanguageTag splits a code at dashes and how TagMatchScore counts equal leading parts.
 */
#include <gtest/gtest.h>

#include "lang/language_tag.h"

namespace {

// A leading "x" or "X" part keeps the next part attached, so "x-abc-de" gives "x-abc" and "de".
// "xy" is not such a part. An empty code, or an empty span between two dashes, is kept as an empty
// part.
TEST(LanguageTag, SplitsAtDashesExceptAfterPrivateUseX) {
    struct Case {
        const wchar_t* text;
        std::vector<std::wstring> parts;
    } cases[] = {
        {L"en-us", {L"en", L"us"}},
        {L"de", {L"de"}},
        {L"", {L""}},
        {L"x-abc-de", {L"x-abc", L"de"}},
        {L"X-abc", {L"X-abc"}},
        {L"x", {L"x"}},
        {L"xy-z", {L"xy", L"z"}},
        {L"en--US", {L"en", L"", L"US"}},
        {L"zh-Hant-TW", {L"zh", L"Hant", L"TW"}},
    };
    for (const Case& c : cases) {
        LanguageTag tag(c.text);
        EXPECT_EQ(tag.Text(), c.text);
        EXPECT_EQ(tag.Parts(), c.parts) << "for \"" << std::string(c.text, c.text + wcslen(c.text)) << "\"";
    }
    // The default tag is the same as the empty text: one part, not zero.
    EXPECT_EQ(LanguageTag().PartCount(), 1u);
}

TEST(LanguageTag, MatchScoreCountsEqualLeadingParts) {
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        size_t score;
    } cases[] = {
        {L"en-us", L"en-gb", 1}, {L"en-us", L"en-us", 2}, {L"en-us", L"de-de", 0},
        {L"en-us", L"en", 1},    {L"en", L"en-us", 1},    {L"en-us", L"en-US", 1},
        {L"EN-us", L"en-us", 0}, {L"de-at", L"de-de", 1}, {L"x-abc-de", L"x-abc", 1},
        {L"", L"en", 0},         {L"", L"", 1},
    };
    // Two empty tags score 1 because their single empty parts are equal, while "EN-us" against
    // "en-us" scores 0 at the first part.
    for (const Case& c : cases) {
        EXPECT_EQ(TagMatchScore(LanguageTag(c.a), LanguageTag(c.b)), c.score);
    }
}

}  // namespace
