// Pack search and loading with the real file APIs.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/win_tests/test_support.h"
#include "lang/lang_pack_win.h"
#include "lang/pack_format.h"
#include "lang/text_defaults.h"

namespace {

// Builds a pack holding one record, keyed "k", with the given text. Tests tell which pack got
// loaded from what GetText returns for "k".
std::vector<uint8_t> Pack(const wchar_t* code, const wchar_t* appId, const wchar_t* text) {
    langpack::PackContents c;
    c.languageCode = std::wstring(code);
    c.applicationId = std::wstring(appId);
    c.records.push_back({1, L"k", std::wstring(text), std::wstring(L"source"), std::nullopt});
    return langpack::BuildPackFile(c);
}

// A fresh folder under the temporary folder, removed with what it holds.
class PackFolder : public ::testing::Test {
protected:
    void Write(const std::wstring& name, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(testing_support::WriteWholeFile(dir_.File(name), std::string(bytes.begin(), bytes.end())));
    }
    void MakeDirectory(const std::wstring& name) {
        ASSERT_TRUE(::CreateDirectoryW(dir_.File(name).c_str(), nullptr));
    }

    // dir_ must stay declared before folder_: members initialize in declaration order, and folder_
    // reads dir_.path().
    testing_support::TempDir dir_;
    const std::wstring folder_ = dir_.path();
};

TEST_F(PackFolder, FindPackFilesListsMatchingFilesInTryOrder) {
    std::vector<uint8_t> bytes = Pack(L"en", L"vel_rira", L"x");
    // Only three of these names have this prefix, an English code and the exact extension. The
    // others differ in language, have an empty code, carry a trailing suffix or use another
    // prefix.
    for (const wchar_t* name : {L"vel_rira-en-gb.velLang", L"vel_rira-en.velLang", L"vel_rira-en-us.velLang",
                                L"vel_rira-de.velLang", L"vel_rira-.velLang", L"vel_rira-en-us.velLang.bak",
                                L"other-en-us.velLang"})
        Write(name, bytes);
    // A directory with a matching name must be skipped, so only files count.
    MakeDirectory(L"vel_rira-en-aa.velLang");

    std::vector<std::wstring> names;
    std::vector<PackFileEntry> found = FindPackFiles(folder_ + L"\\", kPackPrefix, kPackExtension, LanguageTag(L"en-us"));
    for (const PackFileEntry& e : found) names.push_back(e.fileName);
    // The exact tag en-us comes first, then its parent en, then the sibling en-gb.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"vel_rira-en-us.velLang", L"vel_rira-en.velLang",
                                                L"vel_rira-en-gb.velLang"}));
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].path, folder_ + L"\\vel_rira-en-us.velLang");

    // A folder that does not exist yields an empty list rather than an error.
    EXPECT_TRUE(FindPackFiles(folder_ + L"\\missing", kPackPrefix, kPackExtension, LanguageTag(L"en")).empty());
}

TEST_F(PackFolder, TryLoadPackFileAcceptsOnlyReadablePacksOfThisLibrary) {
    std::vector<uint8_t> good = Pack(L"de", L"vel_rira", L"Gut");
    Write(L"good.velLang", good);
    Write(L"other.velLang", Pack(L"de", L"other", L"Fremd"));
    Write(L"cut.velLang", std::vector<uint8_t>(good.begin(), good.end() - 3));
    Write(L"empty.velLang", {});

    LangResourceFile f;
    EXPECT_TRUE(TryLoadPackFile(f, folder_ + L"\\good.velLang"));
    EXPECT_EQ(f.GetText(L"k", L"D"), L"Gut");
    EXPECT_EQ(f.tag.Text(), L"de");
    // Each bad file is tried after the good one loaded: a pack of another application, one cut
    // short by three bytes, an empty file and an absent one.
    for (const wchar_t* bad : {L"other.velLang", L"cut.velLang", L"empty.velLang", L"missing.velLang"}) {
        SCOPED_TRACE(std::string(bad, bad + wcslen(bad)));
        EXPECT_FALSE(TryLoadPackFile(f, folder_ + L"\\" + bad));
        // GetText falling back to the default "D" shows that a failed load also drops the texts of
        // the earlier successful one.
        EXPECT_EQ(f.GetText(L"k", L"D"), L"D");
    }
    // The file is closed again: it can be deleted right away.
    ASSERT_TRUE(TryLoadPackFile(f, folder_ + L"\\good.velLang"));
    // Deleting right after the load works when no handle is left open on the file.
    EXPECT_TRUE(::DeleteFileW((folder_ + L"\\good.velLang").c_str()));
}

TEST_F(PackFolder, LoadLangPackTriesCandidatesAndFilesInOrder) {
    Write(L"vel_rira-de.velLang", Pack(L"de", L"someone_else", L"Fremd"));  // tried first, rejected
    Write(L"vel_rira-de-de.velLang", Pack(L"de-de", L"vel_rira", L"Deutsch"));
    Write(L"vel_rira-en-us.velLang", Pack(L"en-us", L"vel_rira", L"English"));

    struct Case {
        const char* product;
        bool fallback;
        bool loads;
        const wchar_t* text;
    } cases[] = {
        {"de-at", true, true, L"Deutsch"},
        {"de-de", false, true, L"Deutsch"},
        {"fr-fr", true, true, L"English"},
        {"fr-fr", false, false, L"D"},
    };
    // de-at with fallback gets the de-de pack after the de pack is rejected for its application
    // id. fr-fr reaches en-us only with fallback; without it the load fails and the default stays.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        LangResourceFile f;
        EXPECT_EQ(LoadLangPack(f, folder_, kPackPrefix, c.fallback, c.product), c.loads);
        EXPECT_EQ(f.GetText(L"k", L"D"), c.text);
    }
}

// The packs the build puts beside the library.
TEST(ShippedPacks, LoadFromTheLangFolderBesideTheLibrary) {
    wchar_t exe[MAX_PATH];
    DWORD n = ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    ASSERT_GT(n, 0u);
    std::wstring folder(exe, n);
    // The lang folder sits beside the running executable, and find_last_of accepts either path
    // separator.
    folder = folder.substr(0, folder.find_last_of(L"\\/")) + L"\\lang";

    struct Case {
        const char* product;
        const wchar_t* language;
        const wchar_t* cancel;
    } cases[] = {
        {"de-de", L"de-de", L"Abbrechen"},
        {"de-ch", L"de-de", L"Abbrechen"},
        {"en-gb", L"en-us", L"Cancel"},
        {"ja-jp", L"en-us", L"Cancel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        LangResourceFile f;
        // With fallback, de-ch resolves to the de-de pack, and en-gb and ja-jp to en-us, as the
        // expected tags show.
        ASSERT_TRUE(LoadLangPack(f, folder, kPackPrefix, true, c.product));
        EXPECT_EQ(f.tag.Text(), c.language);
        EXPECT_EQ(f.GetText(texts::kGlobalCancelButton), c.cancel);
        // Every key in the generated list must yield a non-empty text from each shipped pack, even
        // with no default given.
        for (const TextKey& k : texts::kAll) EXPECT_FALSE(f.GetText(k.key, nullptr).empty()) << k.key;
    }
}

}  // namespace
