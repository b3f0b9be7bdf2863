// The frame against Wine's registry, profile files, locale data and the
// built vel_rira.dll.
#include <gtest/gtest.h>

#include <objbase.h>

#include <string>

#include "frame/diagnostic_log.h"
#include "frame/paths.h"
#include "frame/product_context.h"
#include "frame/registry.h"
#include "frame/win_tests/test_support.h"
#include "frame/text_convert.h"
#include "frame/win_handle.h"

using namespace testing_support;

namespace {

// --- registry type and size rules ------------------------------------------

TEST(Registry, TypeAndSizeRules) {
    // Each test gets its own key under HKCU, so values written here cannot meet another test's,
    // and the key goes away with the TempRegKey.
    TempRegKey key;
    const std::wstring k = key.path();
    HKEY hk = nullptr;
    // Opened for writing only. The raw RegSetValueExW calls below use this handle, while the
    // functions under test open the key again by path, so the checks cover what those functions
    // read back.
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, k.c_str(), 0, KEY_SET_VALUE, &hk), ERROR_SUCCESS);
    unique_hkey owner(hk);
    const DWORD dword = 42;
    const BYTE four[4] = {1, 0, 0, 0};
    const BYTE eight[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    const wchar_t noTerminator[] = {L'a', L'b'};
    // Byte counts passed below: "text" plus NUL is 5 wide characters, 10 bytes; "%x%" plus NUL is
    // 8 bytes; noTerminator is 4 bytes with no NUL at all; embedded holds a, b, NUL, c, d and the
    // literal's own NUL, so sizeof gives 12 bytes.
    const wchar_t embedded[] = L"ab\0cd";
    ::RegSetValueExW(hk, L"dword", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dword), 4);
    ::RegSetValueExW(hk, L"binary4", 0, REG_BINARY, four, 4);
    ::RegSetValueExW(hk, L"qword", 0, REG_QWORD, eight, 8);
    ::RegSetValueExW(hk, L"sz", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"text"), 10);
    ::RegSetValueExW(hk, L"expand", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(L"%x%"), 8);
    ::RegSetValueExW(hk, L"unterminated", 0, REG_SZ, reinterpret_cast<const BYTE*>(noTerminator), 4);
    ::RegSetValueExW(hk, L"embedded", 0, REG_SZ, reinterpret_cast<const BYTE*>(embedded), sizeof embedded);

    uint32_t d = 0;
    EXPECT_TRUE(ReadRegDword(HKEY_CURRENT_USER, k, L"dword", d));
    EXPECT_EQ(d, 42u);
    // Only REG_DWORD passes. A REG_BINARY value of the same 4 bytes still fails, so the check is
    // on the type and not just the size.
    EXPECT_FALSE(ReadRegDword(HKEY_CURRENT_USER, k, L"binary4", d));  // wrong type
    EXPECT_FALSE(ReadRegDword(HKEY_CURRENT_USER, k, L"qword", d));    // wrong type and size
    EXPECT_FALSE(ReadRegDword(HKEY_CURRENT_USER, k, L"sz", d));
    EXPECT_FALSE(ReadRegDword(HKEY_CURRENT_USER, k, L"missing", d));

    std::wstring s;
    EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, k, L"sz", s));
    EXPECT_EQ(s, L"text");
    // Only REG_SZ is read: a REG_EXPAND_SZ value fails rather than coming back raw or expanded.
    EXPECT_FALSE(ReadRegString(HKEY_CURRENT_USER, k, L"expand", s));
    EXPECT_FALSE(ReadRegString(HKEY_CURRENT_USER, k, L"dword", s));
    // The 4-byte value without a NUL still reads as its two characters, and the embedded value
    // stops at its first NUL, so both give "ab".
    EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, k, L"unterminated", s));
    EXPECT_EQ(s, L"ab");
    EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, k, L"embedded", s));
    EXPECT_EQ(s, L"ab");

    // Forms with a second sub-key: defaults on failure.
    EXPECT_EQ(ReadRegDword(HKEY_CURRENT_USER, k, L"", L"dword", 7), 42u);
    // The second sub-key is joined below the first. An empty one means the first key itself (42
    // above), and one that does not exist yields the default, 7 here.
    EXPECT_EQ(ReadRegDword(HKEY_CURRENT_USER, k, L"nosuch", L"dword", 7), 7u);
    EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, k, L"nosuch", L"sz"), L"");
    EXPECT_EQ(ReadRegDword(nullptr, k, L"", L"dword", 9), 9u);  // no root
}

// Checks both halves: a failed read of a\b must leave no key behind, so the probe open must fail,
// while a write creates the missing levels.
TEST(Registry, ReadsNeverCreateWritesDo) {
    TempRegKey key;
    const std::wstring sub = key.path() + L"\\a\\b";
    uint32_t d = 0;
    EXPECT_FALSE(ReadRegDword(HKEY_CURRENT_USER, sub, L"v", d));
    HKEY probe = nullptr;
    EXPECT_NE(::RegOpenKeyExW(HKEY_CURRENT_USER, sub.c_str(), 0, KEY_READ, &probe), ERROR_SUCCESS);

    // Path and second sub-key are joined, so this one call creates key\a\b; the string write then
    // finds the key already there.
    EXPECT_TRUE(WriteRegDword(HKEY_CURRENT_USER, key.path(), L"a\\b", L"v", 5));
    EXPECT_TRUE(WriteRegString(HKEY_CURRENT_USER, sub, L"s", L"x y"));
    EXPECT_EQ(ReadRegDword(HKEY_CURRENT_USER, sub, L"", L"v", 0), 5u);
    DWORD type = 0, size = 0;
    // With a null data pointer, RegGetValueW reports only the type and the byte count, which is
    // all this check needs.
    ASSERT_EQ(::RegGetValueW(HKEY_CURRENT_USER, sub.c_str(), L"s", RRF_RT_ANY, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, 8u);  // text and its terminating NUL, two bytes each
}

// A root given without a sub-key path ("HKCU" in the configuration file):
// stored state goes to the sub-key below the root itself.
TEST(Registry, KeyWithoutPathJoinsToTheSubKeyAlone) {
    TempRegKey key;
    HKEY hk = nullptr;
    // hk, an open key, serves as the root with an empty path. Writes and reads must then land
    // under hk\Channels\news, and the last line confirms this through the full path from HKCU.
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, key.path().c_str(), 0, KEY_ALL_ACCESS, &hk), ERROR_SUCCESS);
    unique_hkey owner(hk);
    EXPECT_TRUE(WriteRegDword(hk, L"", L"Channels\\news", L"last", 5));
    EXPECT_EQ(ReadRegDword(hk, L"", L"Channels\\news", L"last", 0), 5u);
    EXPECT_TRUE(WriteRegString(hk, L"", L"Sub", L"Text", L"x"));
    EXPECT_EQ(ReadRegString(hk, L"", L"Sub", L"Text"), L"x");
    uint32_t d = 0;
    EXPECT_TRUE(ReadRegDword(HKEY_CURRENT_USER, key.path() + L"\\Channels\\news", L"last", d));
}

// Only the two named roots print a name. HKEY_CLASSES_ROOT prints its handle value in hex,
// "80000000", and null prints "0". RootKeyFromInt goes the other way: 0x80000001 is
// HKEY_CURRENT_USER.
TEST(Registry, RootKeyNames) {
    EXPECT_EQ(RootKeyName(HKEY_LOCAL_MACHINE), "HKEY_LOCAL_MACHINE");
    EXPECT_EQ(RootKeyName(HKEY_CURRENT_USER), "HKEY_CURRENT_USER");
    EXPECT_EQ(RootKeyName(HKEY_CLASSES_ROOT), "80000000");
    EXPECT_EQ(RootKeyName(nullptr), "0");
    EXPECT_EQ(RootKeyFromInt(static_cast<int>(0x80000001u)), HKEY_CURRENT_USER);
}

// --- product context --------------------------------------------------------

// A private copy of vel_rira.dll in a fresh folder, loaded under its own
// name, so that the context finds its folder and vel_rira.ini there; and the
// log routed to a file of that folder.
class ContextFixture : public ::testing::Test {
protected:
    // The library is loaded from the copy before any test body creates a ProductContext, so the
    // context sees dir_ as its module folder. The log is configured last, after both of its
    // registry values exist.
    void SetUp() override {
        const std::wstring dll = dir_.File(L"vel_rira.dll");
        ASSERT_TRUE(::CopyFileW((ProgramFolder() + L"\\vel_rira.dll").c_str(), dll.c_str(), FALSE));
        module_.reset(::LoadLibraryW(dll.c_str()));
        ASSERT_TRUE(module_);
        SetRegDword(HKEY_CURRENT_USER, logKey_.path(), L"enableLogging", 1);
        SetRegString(HKEY_CURRENT_USER, logKey_.path(), L"logFile", dir_.File(L"log.txt"));
        TheDiagnosticLog().Configure(HKEY_CURRENT_USER, logKey_.path());
    }
    void TearDown() override {
        // Moves the process-wide log off this fixture's key, then frees the copied library, since
        // the file of a loaded DLL cannot be deleted when dir_ is removed.
        TheDiagnosticLog().Configure(HKEY_CURRENT_USER, L"Software\\VelRiraTests\\none");
        module_.reset();
    }
    // Each test's lines go under the [config] section that WriteIni puts first.
    void WriteIni(const std::string& lines) { ASSERT_TRUE(WriteWholeFile(dir_.File(L"vel_rira.ini"), "[config]\r\n" + lines)); }
    std::string Log() {
        std::string content;
        ReadWholeFile(dir_.File(L"log.txt"), content);
        return content;
    }
    // Empties the log so that the next Log() shows only lines written after this call, not the
    // context's start-up lines.
    void ClearLog() { WriteWholeFile(dir_.File(L"log.txt"), ""); }

    TempDir dir_;
    TempRegKey logKey_;
    TempRegKey productKey_;
    unique_hmodule module_;
};

// With neither file nor registry, the module folder is dir_, every id is empty, overriding is
// allowed and there is no root. The registry lines read "0\" because a null root is named "0" and
// the path is empty.
TEST_F(ContextFixture, NoFileNoRegistry) {
    ProductContext c;
    EXPECT_EQ(c.moduleFolder(), dir_.path());
    EXPECT_EQ(c.baseFolder(), c.moduleFolder());
    EXPECT_EQ(c.productId(), "");
    EXPECT_EQ(c.productVersion(), "");
    EXPECT_EQ(c.productEdition(), "");
    EXPECT_TRUE(c.allowAppToOverride());
    EXPECT_EQ(c.registryRoot(), nullptr);
    EXPECT_EQ(Log(), "Base folder: " + ToNarrow(dir_.path()) +
                         "\r\nProduct id: \r\nProduct version: \r\nProduct edition: \r\nProduct lang: \r\n"
                         "Registry key: 0\\\r\nUser registry key: 0\\\r\n");
}

TEST_F(ContextFixture, PinnedValuesIgnoreTheApplication) {
    // "NO" in capitals turns overriding off, as lower-case "no" does in the copy test, so the
    // file's product id X wins over the application's Y.
    WriteIni("Product=X\r\nAllowAppToOverride=NO\r\n");
    ProductContext c;
    EXPECT_FALSE(c.allowAppToOverride());
    ClearLog();
    c.SetProduct("Y");
    c.SetBaseFolder(L"C:\\elsewhere");     // never applies: the library's folder was found
    c.SetProductVersion("1.0");             // was empty: applies
    c.SetProductLang("de-de");              // the language is never pinned
    EXPECT_EQ(c.productId(), "X");
    EXPECT_EQ(c.baseFolder(), dir_.path());
    EXPECT_EQ(c.productVersion(), "1.0");
    EXPECT_EQ(c.productLang(), "de-de");
    // Refused settings log nothing; only the two that were applied get a line each.
    EXPECT_EQ(Log(), "New product version (from app): 1.0\r\nNew product lang (from app): de-de\r\n");
}

TEST_F(ContextFixture, OverrideAllowedByDefault) {
    // A value other than no leaves the default in place, so overriding stays allowed.
    WriteIni("Product=X\r\nAllowAppToOverride=yes please\r\n");
    ProductContext c;
    ClearLog();
    c.SetProduct("Y");
    // Unlike in the pinned test, the application's folder replaces the one found beside the
    // library.
    c.SetBaseFolder(L"D:\\base\\");
    EXPECT_EQ(c.productId(), "Y");
    EXPECT_EQ(c.baseFolder(), L"D:\\base\\");  // kept as given
    EXPECT_EQ(Log(), "New product id (from app): Y\r\nNew base folder (from app): D:\\base\\\r\n");
}

// The file sets Product, so the registry's Product is ignored. Version and Edition are still
// empty, so they are taken from the key the file names.
TEST_F(ContextFixture, RegistryFillsOnlyGaps) {
    const std::wstring k = productKey_.path();
    SetRegString(HKEY_CURRENT_USER, k, L"Product", L"FromRegistry");
    SetRegString(HKEY_CURRENT_USER, k, L"Version", L"2.0");
    SetRegString(HKEY_CURRENT_USER, k, L"Edition", L"pro");
    // "HKCU\" is read as HKEY_CURRENT_USER, and the rest becomes the key path.
    WriteIni("Product=X\r\nRegistryKey=HKCU\\" + ToNarrow(k) + "\r\n");
    ProductContext c;
    EXPECT_EQ(c.productId(), "X");
    EXPECT_EQ(c.productVersion(), "2.0");
    EXPECT_EQ(c.productEdition(), "pro");
    EXPECT_EQ(c.registryRoot(), HKEY_CURRENT_USER);
    EXPECT_EQ(c.registryKey(), k);
    const std::string log = Log();
    // A substring search is used because start-up lines such as the base folder come first. The
    // expected order shows the key is logged before the values it filled.
    EXPECT_NE(log.find("New registry key (from ini): HKEY_CURRENT_USER\\" + ToNarrow(k) + "\r\n"
                       "New product version (from registry): 2.0\r\n"
                       "New product edition (from registry): pro\r\n"),
              std::string::npos)
        << log;
}

TEST_F(ContextFixture, UnknownRootInTheFileIsIgnored) {
    // Lower-case hkcu and HKU are not taken as roots. Both roots stay null, and with nothing
    // changed no "New " line is logged.
    WriteIni("RegistryKey=hkcu\\" + ToNarrow(productKey_.path()) + "\r\nUserRegistryKey=HKU\\x\r\n");
    ProductContext c;
    EXPECT_EQ(c.registryRoot(), nullptr);
    EXPECT_EQ(c.userRegistryRoot(), nullptr);
    EXPECT_EQ(Log().find("New "), std::string::npos);
}

TEST_F(ContextFixture, RelativeBaseFolderIsNotNormalised) {
    WriteIni("RelativeBaseFolderPath=..\\data\\\r\n");
    ProductContext c;
    // The relative part is appended after a backslash with its trailing backslash dropped, and
    // ".." stays in place: dir\..\data.
    EXPECT_EQ(c.baseFolder(), dir_.path() + L"\\..\\data");
}

TEST_F(ContextFixture, LongProfileValuesAreReadWhole) {
    // 1000 characters, so a value longer than a small fixed buffer must still come back whole.
    const std::string longId(1000, 'p');
    WriteIni("Product=" + longId + "\r\n");
    ProductContext c;
    EXPECT_EQ(c.productId(), longId);
}

// The application's id, set first, is not replaced when the registry key arrives later. The
// version, still empty, is filled from the key with "3".
TEST_F(ContextFixture, ApplicationValueSurvivesLaterRegistryKey) {
    SetRegString(HKEY_CURRENT_USER, productKey_.path(), L"Product", L"FromRegistry");
    SetRegString(HKEY_CURRENT_USER, productKey_.path(), L"Version", L"3");
    ProductContext c;
    c.SetProduct("App");
    c.SetRegistryKey(HKEY_CURRENT_USER, productKey_.path(), "app");
    EXPECT_EQ(c.productId(), "App");
    EXPECT_EQ(c.productVersion(), "3");
}

TEST_F(ContextFixture, UserStateFallsBackToTheRegistryKey) {
    ProductContext c;
    // Without any key, the write fails and reads return the caller's default, 11 here.
    EXPECT_FALSE(c.WriteUserState("x"));  // no key at all
    EXPECT_EQ(c.ReadUserDword(L"Channels", L"v", 11), 11u);

    // With only the product key set, user state and dwords go there; the direct read confirms the
    // dword sits at key\Channels\news.
    c.SetRegistryKey(HKEY_CURRENT_USER, productKey_.path(), "app");
    EXPECT_TRUE(c.WriteUserState("state=1"));
    EXPECT_EQ(c.ReadUserState(), "state=1");
    EXPECT_TRUE(c.WriteUserDword(L"Channels\\news", L"last", 17));
    EXPECT_EQ(c.ReadUserDword(L"Channels\\news", L"last", 0), 17u);
    uint32_t d = 0;
    EXPECT_TRUE(ReadRegDword(HKEY_CURRENT_USER, productKey_.path() + L"\\Channels\\news", L"last", d));

    TempRegKey userKey;
    // Once a user key is set, state is read from and written to it as value State, empty at first
    // because the key is new. ReadContextString still reads the product key.
    c.SetUserRegistryKey(HKEY_CURRENT_USER, userKey.path(), "app");
    EXPECT_EQ(c.ReadUserState(), "");  // now read from the user key
    EXPECT_TRUE(c.WriteUserState("u"));
    std::wstring s;
    EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, userKey.path(), L"State", s));
    EXPECT_EQ(s, L"u");
    SetRegString(HKEY_CURRENT_USER, productKey_.path() + L"\\Sub", L"Text", L"hello");
    EXPECT_EQ(c.ReadContextString(L"Sub", L"Text"), L"hello");
}

TEST_F(ContextFixture, CopyTakesEverythingAndLogs) {
    // The file pins overriding, yet a still takes P and en-us because the file left both empty.
    WriteIni("AllowAppToOverride=no\r\n");
    ProductContext a;
    a.SetProduct("P");
    a.SetProductLang("en-us");
    a.SetRegistryKey(HKEY_CURRENT_USER, productKey_.path(), "app");
    ProductContext b;
    // Cleared after b's own start-up, so only the lines of the copy are searched.
    ClearLog();
    b.CopyFrom(a);
    EXPECT_EQ(b.productId(), "P");
    EXPECT_EQ(b.productLang(), "en-us");
    EXPECT_EQ(b.registryRoot(), HKEY_CURRENT_USER);
    EXPECT_FALSE(b.allowAppToOverride());
    EXPECT_EQ(b.moduleFolder(), a.moduleFolder());
    EXPECT_NE(Log().find("Product id: P\r\n"), std::string::npos);
}

// --- language codes and the exports of the built library ---------------------

TEST(LanguageCode, FromLcid) {
    // Each LCID becomes its language and region in lower case, joined by a hyphen; 0x7fff has no
    // locale and gives an empty string.
    EXPECT_EQ(LanguageCodeFromLcid(0x0409), L"en-us");
    EXPECT_EQ(LanguageCodeFromLcid(0x0407), L"de-de");
    EXPECT_EQ(LanguageCodeFromLcid(0x0c07), L"de-at");
    EXPECT_EQ(LanguageCodeFromLcid(0x7fff), L"");  // no such locale
}

class LoadedLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // Loads the built library from the test program's own folder, unlike ContextFixture, which
        // loads a copy.
        module_.reset(::LoadLibraryW((ProgramFolder() + L"\\vel_rira.dll").c_str()));
        ASSERT_TRUE(module_);
    }
    FARPROC Proc(const char* name) { return ::GetProcAddress(module_.get(), name); }
    unique_hmodule module_;
};

TEST_F(LoadedLibrary, InitAndLanguageCodes) {
    using InitFn = int(WINAPI*)();
    using LcidFn = char*(WINAPI*)(unsigned long);
    // Looked up by plain export names; both must exist before any call is made.
    auto init = reinterpret_cast<InitFn>(Proc("vinet_Init"));
    auto lcid = reinterpret_cast<LcidFn>(Proc("vinet_LCIDToLangID"));
    ASSERT_TRUE(init && lcid);
    EXPECT_EQ(init(), 1);
    EXPECT_EQ(init(), 1);  // again: still 1
    struct Case {
        unsigned long lcid;
        const char* code;
    } cases[] = {{0x0409, "en-us"}, {0x0407, "de-de"}, {0x7fff, ""}};
    for (const Case& c : cases) {
        // Even the empty answer must be a real pointer, freed here with CoTaskMemFree, so the
        // caller owns each returned string.
        char* code = lcid(c.lcid);
        ASSERT_NE(code, nullptr);
        EXPECT_STREQ(code, c.code);
        ::CoTaskMemFree(code);
    }
}

}  // namespace
