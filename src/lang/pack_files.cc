/*
 * Finds and ranks the language pack files of a folder for a wanted language tag, and lists the
 * tags to try. PackSearchPattern narrows a folder listing to names that begin with the prefix and
 * the tag's first part. OrderPackFiles checks each listed name again, parses the code between
 * prefix and extension into a LanguageTag, scores it against the wanted tag and sorts the names it
 * keeps. CandidateTags supplies the wanted tags in order: the product or locale code first, then
 * the fallback.
 */
#include "lang/pack_files.h"

#include <algorithm>

#include "frame/text_rules.h"

namespace {

// A tail longer than text can never match, and the early return also keeps the substr start from
// going below zero.
bool EndsWithNoCase(const std::wstring& text, const std::wstring& tail) {
    if (tail.size() > text.size()) return false;
    return EqualsIgnoreAsciiCase(std::wstring_view(text).substr(text.size() - tail.size()), tail);
}

// Only one trailing backslash or slash is removed, so "lang//" keeps one; every caller then adds a
// backslash of its own.
std::wstring StripOneSeparator(const std::wstring& folder) {
    if (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/'))
        return folder.substr(0, folder.size() - 1);
    return folder;
}

}  // namespace

std::wstring PackSearchPattern(const std::wstring& folder, const std::wstring& prefix,
                               const std::wstring& extension, const LanguageTag& tag) {
    // With the empty tag, Part(0) is empty and the pattern becomes prefix + "*" + extension, which
    // lists every pack.
    return StripOneSeparator(folder) + L"\\" + prefix + tag.Part(0) + L"*" + extension;
}

std::vector<PackFileEntry> OrderPackFiles(const std::wstring& folder, const std::wstring& prefix,
                                          const std::wstring& extension, const LanguageTag& tag,
                                          const std::vector<std::wstring>& fileNames) {
    std::wstring base = StripOneSeparator(folder);
    std::vector<PackFileEntry> list;
    for (const std::wstring& name : fileNames) {
        // Skips names too short to hold both the prefix and the extension before any substring is
        // taken.
        if (name.size() < prefix.size() + extension.size()) continue;
        // The listing's pattern already matched the prefix; it is checked
        // again so that the order does not depend on how names were listed.
        if (!StartsWithIgnoreAsciiCase(name, prefix)) continue;
        std::wstring rest = name.substr(prefix.size());
        if (!EndsWithNoCase(rest, extension)) continue;
        // What is left is the code, for example "de-de" from "vel_rira-de-de.velLang". A name that
        // is exactly prefix plus extension leaves nothing and is dropped below.
        rest.resize(rest.size() - extension.size());
        if (rest.empty()) continue;
        PackFileEntry e;
        e.tag = LanguageTag(rest);
        e.score = TagMatchScore(tag, e.tag);
        // The score compares parts with case, so "vel_rira-DE.velLang" scores 0 against "de" and
        // is dropped, although prefix and extension matched without regard to case.
        if (e.score == 0) continue;
        e.fileName = name;
        e.path = base + L"\\" + name;
        list.push_back(std::move(e));
    }
    // For "en-us": en-us comes first with score 2, then en and en-gb with score 1, and en goes
    // before en-gb because it has a single part.
    std::stable_sort(list.begin(), list.end(), [](const PackFileEntry& a, const PackFileEntry& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.tag.PartCount() != b.tag.PartCount()) return a.tag.PartCount() < b.tag.PartCount();
        return CompareIgnoreAsciiCase(a.fileName, b.fileName) < 0;
    });
    return list;
}

std::vector<LanguageTag> CandidateTags(const std::wstring& productLanguage,
                                       const std::wstring& userLocaleCode, bool useFallback) {
    std::vector<LanguageTag> tags;
    if (!productLanguage.empty())
        tags.emplace_back(productLanguage);
    else if (!userLocaleCode.empty())
        tags.emplace_back(userLocaleCode);
    // The fallback is appended even when it equals the first tag, so "en-us" can appear twice.
    if (useFallback) tags.emplace_back(L"en-us");
    return tags;
}
