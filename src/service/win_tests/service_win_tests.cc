// The part that both services share, against the packs the build compiles.
#include <gtest/gtest.h>

#include <string>

#include "frame/win_tests/test_support.h"
#include "service/service_base.h"

using namespace testing_support;

namespace {

// The service base loads the pack for the product's language from a folder.
TEST(ServiceBase, LoadsThePackOfItsLanguage) {
    TempDir dir;
    const std::wstring lang = dir.File(L"lang");
    ASSERT_TRUE(::CreateDirectoryW(lang.c_str(), nullptr));
    for (const wchar_t* code : {L"en-us", L"de-de"}) {
        const std::wstring name = std::wstring(L"vel_rira-") + code + L".velLang";
        ASSERT_TRUE(::CopyFileW((ProgramFolder() + L"\\lang\\" + name).c_str(), (lang + L"\\" + name).c_str(), FALSE));
    }
    ServiceBase base;
    EXPECT_FALSE(base.languagePackLoaded());
    base.context().SetProductLang("de-at");
    EXPECT_TRUE(base.LoadLangPack(lang, L"vel_rira-", true));
    EXPECT_TRUE(base.languagePackLoaded());
    EXPECT_EQ(base.langResources().GetText(L"vinet.global.closeButton", L"Close"), L"Schlie\u00dfen");

    EXPECT_FALSE(base.LoadLangPack(dir.File(L"nothing-here"), L"vel_rira-", true));
    EXPECT_FALSE(base.languagePackLoaded());
    EXPECT_EQ(base.langResources().GetText(L"vinet.global.closeButton", L"Close"), L"Close");
}

}  // namespace
