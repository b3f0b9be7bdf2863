// The checker base that the news and update checkers share, against the
// packs the build compiles.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "checker_base/service_base.h"
#include "frame/win_handle.h"
#include "frame/win_tests/test_support.h"

// Linked in here, so the exports are plain calls.
#define VINET_API
#include "vel_rira.h"

using namespace testing_support;

namespace {

// The service base loads the pack for the product's language from a folder.
TEST(ServiceBase, LoadsThePackOfItsLanguage) {
    // Copies only the en-us and de-de packs from the program's lang folder into a temporary one,
    // so these two are the only choices.
    TempDir dir;
    const std::wstring lang = dir.File(L"lang");
    ASSERT_TRUE(::CreateDirectoryW(lang.c_str(), nullptr));
    for (const wchar_t* code : {L"en-us", L"de-de"}) {
        const std::wstring name = std::wstring(L"vel_rira-") + code + L".velLang";
        ASSERT_TRUE(::CopyFileW((ProgramFolder() + L"\\lang\\" + name).c_str(), (lang + L"\\" + name).c_str(), FALSE));
    }
    ServiceBase base;
    EXPECT_FALSE(base.languagePackLoaded());
    // "de-at" has no pack of its own; with fallback on, the load is expected to pick de-de, as the
    // German text checked below shows.
    base.context().SetProductLang("de-at");
    EXPECT_TRUE(base.LoadLangPack(lang, L"vel_rira-", true));
    EXPECT_TRUE(base.languagePackLoaded());
    EXPECT_EQ(base.langResources().GetText(L"vinet.global.closeButton", L"Close"), L"Schlie\u00dfen");

    // A folder that does not exist makes the load fail, which resets both the flag and the text
    // table, so GetText returns the default "Close".
    EXPECT_FALSE(base.LoadLangPack(dir.File(L"nothing-here"), L"vel_rira-", true));
    EXPECT_FALSE(base.languagePackLoaded());
    EXPECT_EQ(base.langResources().GetText(L"vinet.global.closeButton", L"Close"), L"Close");
}

// The built library exports each shared setter under both family names, as
// one entry.
TEST(SharedSetters, OneEntryUnderTwoNames) {
    // Loads the built DLL from the test program's folder instead of using the exports linked into
    // this test.
    unique_hmodule module(::LoadLibraryW((ProgramFolder() + L"\\vel_rira.dll").c_str()));
    ASSERT_TRUE(module);
    const char* names[] = {"SetBaseFolder", "SetRegistryKey", "SetUserRegistryKey", "SetProduct",
                           "SetProductEdition", "SetProductVersion", "SetProductLang", "SetProductLangLCID",
                           "SetProxy"};
    for (const char* n : names) {
        FARPROC a = ::GetProcAddress(module.get(), (std::string("vinet_InfoCheck") + n).c_str());
        FARPROC b = ::GetProcAddress(module.get(), (std::string("vinet_UpdateManager") + n).c_str());
        EXPECT_NE(a, nullptr) << n;
        // Equal addresses show that the UpdateManager name is an alias of the same entry and not a
        // second body.
        EXPECT_EQ(a, b) << n;
    }
}

// A null text given to a shared setter counts as an empty one: the value set
// before is replaced by "".
TEST(SharedSetters, NullTextCountsAsEmpty) {
    struct Case {
        const char* what;
        std::function<void(vinet_InfoCheckHandle)> setSome;
        std::function<void(vinet_InfoCheckHandle)> setNull;
        std::function<bool(const ProductContext&)> isEmpty;
    };
    // Each case sets a value, checks that it is not empty, then passes null and expects the stored
    // value to become "".
    const Case cases[] = {
        {"product", [](auto h) { vinet_InfoCheckSetProduct(h, "P"); },
         [](auto h) { vinet_InfoCheckSetProduct(h, nullptr); },
         [](const ProductContext& c) { return c.productId().empty(); }},
        {"edition", [](auto h) { vinet_InfoCheckSetProductEdition(h, "pro"); },
         [](auto h) { vinet_InfoCheckSetProductEdition(h, nullptr); },
         [](const ProductContext& c) { return c.productEdition().empty(); }},
        {"version", [](auto h) { vinet_InfoCheckSetProductVersion(h, "1.0"); },
         [](auto h) { vinet_InfoCheckSetProductVersion(h, nullptr); },
         [](const ProductContext& c) { return c.productVersion().empty(); }},
        {"language", [](auto h) { vinet_InfoCheckSetProductLang(h, "de-de"); },
         [](auto h) { vinet_InfoCheckSetProductLang(h, nullptr); },
         [](const ProductContext& c) { return c.productLang().empty(); }},
        {"base folder", [](auto h) { vinet_InfoCheckSetBaseFolder(h, L"C:\\base"); },
         [](auto h) { vinet_InfoCheckSetBaseFolder(h, nullptr); },
         [](const ProductContext& c) { return c.baseFolder().empty(); }},
        {"registry key", [](auto h) { vinet_InfoCheckSetRegistryKey(h, static_cast<int>(0x80000001u), "Software\\X"); },
         [](auto h) { vinet_InfoCheckSetRegistryKey(h, static_cast<int>(0x80000001u), nullptr); },
         [](const ProductContext& c) { return c.registryKey().empty(); }},
        {"user registry key",
         [](auto h) { vinet_InfoCheckSetUserRegistryKey(h, static_cast<int>(0x80000001u), "Software\\X"); },
         [](auto h) { vinet_InfoCheckSetUserRegistryKey(h, static_cast<int>(0x80000001u), nullptr); },
         [](const ProductContext& c) { return c.userRegistryKey().empty(); }},
    };
    for (const Case& c : cases) {
        ServiceBase base;
        // A plain ServiceBase can serve as the handle because the setters only cast it back to
        // ServiceBase.
        auto h = reinterpret_cast<vinet_InfoCheckHandle>(&base);
        c.setSome(h);
        ASSERT_FALSE(c.isEmpty(base.context())) << c.what;
        c.setNull(h);
        EXPECT_TRUE(c.isEmpty(base.context())) << c.what;
    }

    ServiceBase base;
    auto h = reinterpret_cast<vinet_InfoCheckHandle>(&base);
    // Sets a real host first, so the null call below must actually replace it.
    vinet_InfoCheckSetProxy(h, "proxy.example", 3128, 1);
    vinet_InfoCheckSetProxy(h, nullptr, 3128, 1);
    EXPECT_EQ(base.proxySettings().host, "");
    // A null host empties the host string but leaves the proxy marked as set.
    EXPECT_TRUE(base.proxySettings().set);
}

}  // namespace
