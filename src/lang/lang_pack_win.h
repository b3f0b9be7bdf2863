// Finding and loading language packs with the Win32 file APIs.
#pragma once

#include <string>
#include <vector>

#include "lang/lang_resource_file.h"
#include "lang/language_tag.h"
#include "lang/pack_files.h"

// Lists folder for files prefix + code + extension whose code shares at
// least its first part with tag, in the order they are tried.
std::vector<PackFileEntry> FindPackFiles(const std::wstring& folder, const std::wstring& prefix,
                                         const std::wstring& extension, const LanguageTag& tag);

// Loads the pack file at path into file; false when it cannot be read or is
// not a pack of this library. The file is closed again before returning.
bool TryLoadPackFile(LangResourceFile& file, const std::wstring& path);

// Loads the best pack of folder for productLanguage (8-bit, as the product
// context holds it) or, when that is empty, for the user's locale, then for
// "en-us" when useFallback. Returns whether a pack was loaded; when none
// was, file holds no texts.
bool LoadLangPack(LangResourceFile& file, const std::wstring& folder, const std::wstring& prefix,
                  bool useFallback, const std::string& productLanguage);
