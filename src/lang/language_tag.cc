/*
 * Splits a language code at its dashes into parts and scores two tags by how many leading parts
 * they share.
 */
#include "lang/language_tag.h"

#include <algorithm>

// A default tag has one empty part, just as a tag built from an empty string does.
LanguageTag::LanguageTag() : parts_(1) {}

LanguageTag::LanguageTag(const std::wstring& text) : text_(text) {
    // A private-use code keeps its "x-" prefix with the first real part:
    // "x-abc-de" is ("x-abc", "de").
    bool privateUse = text.size() >= 2 && (text[0] == L'x' || text[0] == L'X') && text[1] == L'-';
    size_t start = 0;
    size_t searchFrom = privateUse ? 2 : 0;
    for (;;) {
        size_t dash = text.find(L'-', searchFrom);
        if (dash == std::wstring::npos) break;
        parts_.push_back(text.substr(start, dash - start));
        start = dash + 1;
        searchFrom = start;
    }
    parts_.push_back(text.substr(start));
}

// Counts equal parts from the front and stops at the first difference: "en-us" against "en-gb"
// scores 1, "en" against "de" scores 0.
size_t TagMatchScore(const LanguageTag& a, const LanguageTag& b) {
    size_t limit = std::min(a.PartCount(), b.PartCount());
    size_t score = 0;
    while (score < limit && a.Part(score) == b.Part(score)) ++score;
    return score;
}
