/*
 * Finds and loads a language pack. LoadLangPack takes each candidate tag, built from the product
 * language or else the user's locale, lists matching files with FindPackFiles and tries them in
 * turn with TryLoadPackFile until one loads. Each file is read through a chunk stream by
 * LoadPackFromStream, and any failure leaves the file reset.
 */
#include "lang/lang_pack_win.h"

#include <windows.h>

#include <exception>

#include "chf/chunk_file.h"
#include "frame/product_context.h"
#include "frame/text_convert.h"
#include "frame/win_handle.h"
#include "lang/chf_pack_walker.h"

std::vector<PackFileEntry> FindPackFiles(const std::wstring& folder, const std::wstring& prefix,
                                         const std::wstring& extension, const LanguageTag& tag) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    // An invalid handle, for example when nothing matches, tests false and gives an empty name
    // list.
    unique_find find(::FindFirstFileW(PackSearchPattern(folder, prefix, extension, tag).c_str(), &found));
    if (find) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(found.cFileName);
        } while (::FindNextFileW(find.get(), &found));
    }
    return OrderPackFiles(folder, prefix, extension, tag, names);
}

bool TryLoadPackFile(LangResourceFile& file, const std::wstring& path) {
    chf::RefPtr<chf::IStream> stream;
    try {
        // Opening reports failure by throwing; the stream RefPtr closes the file when it goes out
        // of scope at return.
        stream.reset(chf::OpenFileStream(path, chf::FileAccess::Read));
    } catch (const std::exception&) {
        file.Reset();
        return false;
    }
    return LoadPackFromStream(file, stream.get());
}

bool LoadLangPack(LangResourceFile& file, const std::wstring& folder, const std::wstring& prefix,
                  bool useFallback, const std::string& productLanguage) {
    std::wstring wanted = ToWide(productLanguage);
    std::wstring userLocale;
    // The user's locale is looked up only when the product gives no language.
    if (wanted.empty()) userLocale = LanguageCodeFromLcid(::GetUserDefaultLCID());
    for (const LanguageTag& tag : CandidateTags(wanted, userLocale, useFallback)) {
        for (const PackFileEntry& entry : FindPackFiles(folder, prefix, kPackExtension, tag)) {
            // The first file that loads wins. A failed try has already reset file, so the next try
            // starts empty.
            if (TryLoadPackFile(file, entry.path)) return true;
        }
    }
    file.Reset();
    return false;
}
