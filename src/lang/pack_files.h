// Which pack files a folder offers for a language, in the order they are
// tried, and which languages are tried.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "lang/language_tag.h"

constexpr wchar_t kPackPrefix[] = L"vel_rira-";
constexpr wchar_t kPackExtension[] = L".velLang";

struct PackFileEntry {
    std::wstring path;      // folder + "\" + file name
    std::wstring fileName;
    LanguageTag tag;        // the code between prefix and extension
    size_t score = 0;       // TagMatchScore against the wanted tag
};

// The search pattern of a folder listing: folder + "\" + prefix + the tag's
// first part + "*" + extension. One trailing separator of folder is dropped.
std::wstring PackSearchPattern(const std::wstring& folder, const std::wstring& prefix,
                               const std::wstring& extension, const LanguageTag& tag);

// Filters the file names of a listing and orders them: higher score first,
// then the tag with fewer parts, then the file name without regard to case.
// Names whose code is empty or that share no leading part with tag are left
// out.
std::vector<PackFileEntry> OrderPackFiles(const std::wstring& folder, const std::wstring& prefix,
                                          const std::wstring& extension, const LanguageTag& tag,
                                          const std::vector<std::wstring>& fileNames);

// The languages to try: the product language, or when that is empty the
// user's locale code (when not empty); then "en-us" when useFallback.
std::vector<LanguageTag> CandidateTags(const std::wstring& productLanguage,
                                       const std::wstring& userLocaleCode, bool useFallback);
