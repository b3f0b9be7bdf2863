// Every export of vel_rira.dll called with null handles and null texts, as a
// careless host may: none may crash, and each gives its neutral answer.
//
// The table has one row per export. An export the library is linked with
// that has no row fails the test: a new export arrives with its row.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "export_table.h"
#include "frame/win_handle.h"
#include "frame/win_tests/test_support.h"
#include "vel_rira.h"

using namespace testing_support;

namespace {

void* const kNoHandle = nullptr;
const char* const kNoText = nullptr;
const wchar_t* const kNoWideText = nullptr;

// Calls one export (proc) of the loaded library (module) and checks its answer.
using Call = std::function<void(HMODULE module, FARPROC proc)>;

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

template <typename R, typename... Args>
Call Answers(R expected, Args... args) {
    return [=](HMODULE, FARPROC proc) {
        auto fn = reinterpret_cast<R(VINET_CALL*)(Args...)>(reinterpret_cast<void*>(proc));
        EXPECT_EQ(expected, fn(args...));
    };
}

template <typename... Args>
Call Ignores(Args... args) {
    return [=](HMODULE, FARPROC proc) {
        auto fn = reinterpret_cast<void(VINET_CALL*)(Args...)>(reinterpret_cast<void*>(proc));
        fn(args...);
    };
}

// The nine setters both checker families export.
void AddSharedSetters(std::map<std::string, Call>& rows, const std::string& family) {
    const std::string p = "vinet_" + family;
    rows[p + "SetBaseFolder"] = Ignores(kNoHandle, kNoWideText);
    rows[p + "SetRegistryKey"] = Ignores(kNoHandle, static_cast<int>(0x80000001u), kNoText);
    rows[p + "SetUserRegistryKey"] = Ignores(kNoHandle, static_cast<int>(0x80000001u), kNoText);
    rows[p + "SetProduct"] = Ignores(kNoHandle, kNoText);
    rows[p + "SetProductEdition"] = Ignores(kNoHandle, kNoText);
    rows[p + "SetProductVersion"] = Ignores(kNoHandle, kNoText);
    rows[p + "SetProductLang"] = Ignores(kNoHandle, kNoText);
    rows[p + "SetProductLangLCID"] = Ignores(kNoHandle, 0x0409ul);
    rows[p + "SetProxy"] = Ignores(kNoHandle, kNoText, 8080, 1);
}

std::map<std::string, Call> NullRows() {
    std::map<std::string, Call> rows;

    // General.
    rows["vinet_Init"] = Answers(1);
    rows["vinet_LCIDToLangID"] = [](HMODULE, FARPROC proc) {  // takes no handle or text: an LCID of none
        auto fn = reinterpret_cast<char*(VINET_CALL*)(unsigned long)>(reinterpret_cast<void*>(proc));
        char* code = fn(0x7fff);
        ASSERT_NE(code, nullptr);
        EXPECT_STREQ(code, "");
        ::CoTaskMemFree(code);
    };

    // HTTPDownload: a null handle answers like a download that never started.
    rows["vinet_HTTPDownloadCreate"] = [](HMODULE module, FARPROC proc) {  // nothing to pass
        auto create = reinterpret_cast<vinet_HTTPDownloadHandle(VINET_CALL*)()>(reinterpret_cast<void*>(proc));
        auto destroy = Export<void(VINET_CALL*)(vinet_HTTPDownloadHandle)>(module, "vinet_HTTPDownloadDestroy");
        vinet_HTTPDownloadHandle handle = create();
        EXPECT_NE(handle, nullptr);
        if (destroy) destroy(handle);
    };
    rows["vinet_HTTPDownloadDestroy"] = Ignores(kNoHandle);
    rows["vinet_HTTPDownloadSetURL"] = Ignores(kNoHandle, kNoText);
    rows["vinet_HTTPDownloadSetDestFile"] = Ignores(kNoHandle, kNoWideText);
    rows["vinet_HTTPDownloadSetProxy"] = Ignores(kNoHandle, kNoText, -1, 1);
    rows["vinet_HTTPDownloadSetCallbackWindow"] = Ignores(kNoHandle, kNoHandle, 0x8000u);
    rows["vinet_HTTPDownloadStart"] = Answers(0, kNoHandle);
    rows["vinet_HTTPDownloadGetProgress"] = Answers(-1, kNoHandle);
    rows["vinet_HTTPDownloadHasFinished"] = Answers(1, kNoHandle);
    rows["vinet_HTTPDownloadGetResult"] = Answers(0, kNoHandle);
    rows["vinet_HTTPDownloadAbort"] = Answers(1, kNoHandle);

    // The setters shared by InfoCheck and UpdateManager: a null handle is ignored.
    AddSharedSetters(rows, "InfoCheck");
    AddSharedSetters(rows, "UpdateManager");

    // InfoCheck: a null handle is ignored; queries answer like a checker
    // that has finished without news.
    rows["vinet_InfoCheckCreate"] = [](HMODULE module, FARPROC proc) {  // nothing to pass
        auto create = reinterpret_cast<vinet_InfoCheckHandle(VINET_CALL*)()>(reinterpret_cast<void*>(proc));
        auto destroy = Export<void(VINET_CALL*)(vinet_InfoCheckHandle)>(module, "vinet_InfoCheckDestroy");
        vinet_InfoCheckHandle handle = create();
        EXPECT_NE(handle, nullptr);
        if (destroy) destroy(handle);
    };
    rows["vinet_InfoCheckDestroy"] = Ignores(kNoHandle);
    rows["vinet_InfoCheckSetChannelID"] = Ignores(kNoHandle, kNoText);
    rows["vinet_InfoCheckSetURL"] = Ignores(kNoHandle, kNoText);
    rows["vinet_InfoCheckSetParentWindow"] = Ignores(kNoHandle, kNoHandle);
    rows["vinet_InfoCheckSetCallbackWindow"] = Ignores(kNoHandle, kNoHandle, 0x8000u);
    for (const char* text : {"WindowTitle", "TopText", "MoreInfoButtonText", "CloseButtonText",
                             "SettingsButtonText", "OKButtonText", "CancelButtonText", "ConfigTitle", "ConfigText"})
        rows[std::string("vinet_InfoCheckSet") + text] = Ignores(kNoHandle, kNoWideText);
    rows["vinet_InfoCheckSetMinTimeBetweenShows"] = Ignores(kNoHandle, 60);
    rows["vinet_InfoCheckAddChannelInfo"] = Ignores(kNoHandle, kNoText, kNoWideText, kNoWideText);
    rows["vinet_InfoCheckDoConfig"] = Ignores(kNoHandle, kNoHandle);
    rows["vinet_InfoCheckGetConfigureChannelsText"] = Answers<const wchar_t*>(nullptr, kNoHandle, 1);
    rows["vinet_InfoCheckHasChannels"] = Answers(0, kNoHandle);
    rows["vinet_InfoCheckHasMinTimeBetweenShowsExpired"] = Answers(0, kNoHandle);
    rows["vinet_InfoCheckStart"] = Answers(0, kNoHandle);
    rows["vinet_InfoCheckHasFinished"] = Answers(1, kNoHandle);
    rows["vinet_InfoCheckHasNewInfo"] = Answers(0, kNoHandle);
    rows["vinet_InfoCheckShowInfo"] = Answers(0, kNoHandle);
    rows["vinet_InfoCheckAbort"] = Answers(1, kNoHandle);
    rows["vinet_InfoCheckStartAllAuto"] = Answers(1, kNoHandle);

    // UpdateManager: a null handle is ignored; a check answers as failed,
    // without any window.
    rows["vinet_UpdateManagerCreate"] = [](HMODULE module, FARPROC proc) {  // nothing to pass
        auto create = reinterpret_cast<vinet_UpdateManagerHandle(VINET_CALL*)()>(reinterpret_cast<void*>(proc));
        auto destroy = Export<void(VINET_CALL*)(vinet_UpdateManagerHandle)>(module, "vinet_UpdateManagerDestroy");
        vinet_UpdateManagerHandle handle = create();
        EXPECT_NE(handle, nullptr);
        if (destroy) destroy(handle);
    };
    rows["vinet_UpdateManagerDestroy"] = Ignores(kNoHandle);
    rows["vinet_UpdateManagerSetStartAfterwardsInfoChannelChecker"] = Ignores(kNoHandle, kNoHandle);
    rows["vinet_UpdateManagerGetCheckForUpdateText"] = Answers<const wchar_t*>(nullptr, kNoHandle, 1);
    rows["vinet_UpdateManagerDoModalCheck"] = Answers(-2, kNoHandle, kNoHandle, 0);
    rows["vinet_UpdateManagerDoModalCheckAuto"] = Answers(-2, kNoHandle, kNoHandle);
    rows["vinet_UpdateManagerGetUpdateInstallerExitCode"] = Answers(0, kNoHandle);

    // Link targets: null texts count as empty; the address is still built.
    rows["vinet_MakeLinkTargetURL"] = [](HMODULE, FARPROC proc) {
        auto fn = reinterpret_cast<char*(VINET_CALL*)(const char*, const char*, const char*, const char*,
                                                      const char*, const char*)>(reinterpret_cast<void*>(proc));
        char* url = fn(kNoText, kNoText, kNoText, kNoText, kNoText, kNoText);
        ASSERT_NE(url, nullptr);
        EXPECT_NE(std::string(url).find("/linktarget/?target=&product="), std::string::npos);
        ::CoTaskMemFree(url);
    };
    // Would hand an address to the browser: not called here; it builds its
    // address with vinet_MakeLinkTargetURL above.
    rows["vinet_OpenLinkTargetInBrowser"] = [](HMODULE, FARPROC) {};
    return rows;
}

// Names the export that faulted, since the fault ends the test program.
const char* g_calling = nullptr;
LONG CALLBACK NameTheFaultingExport(EXCEPTION_POINTERS* info) {
    if (g_calling && info->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION) {
        std::fprintf(stderr, "access violation in %s called with nulls\n", g_calling);
        std::fflush(stderr);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

TEST(NullExports, EveryExportTakesNullHandlesAndTexts) {
    std::vector<ExportEntry> entries;
    std::string error;
    ASSERT_TRUE(ReadExportTable(BuiltExportTablePath(), entries, error)) << error;
    unique_hmodule module(::LoadLibraryW((ProgramFolder() + L"\\vel_rira.dll").c_str()));
    ASSERT_TRUE(module);

    const std::map<std::string, Call> rows = NullRows();
    PVOID handler = ::AddVectoredExceptionHandler(1, NameTheFaultingExport);
    for (const ExportEntry& e : entries) {
        SCOPED_TRACE(e.name);
        const auto row = rows.find(e.name);
        if (row == rows.end()) {
            ADD_FAILURE() << e.name << " has no row in the null table";
            continue;
        }
        FARPROC proc = ::GetProcAddress(module.get(), e.name.c_str());
        ASSERT_NE(proc, nullptr);
        g_calling = e.name.c_str();
        row->second(module.get(), proc);
        g_calling = nullptr;
    }
    ::RemoveVectoredExceptionHandler(handler);
}

// Null texts given to a live download count as empty: a URL or destination
// set before is cleared, so the next start is refused.
TEST(NullExports, NullTextsClearADownloadsSettings) {
    unique_hmodule module(::LoadLibraryW((ProgramFolder() + L"\\vel_rira.dll").c_str()));
    ASSERT_TRUE(module);
    auto create = Export<vinet_HTTPDownloadHandle(VINET_CALL*)()>(module.get(), "vinet_HTTPDownloadCreate");
    auto destroy = Export<void(VINET_CALL*)(vinet_HTTPDownloadHandle)>(module.get(), "vinet_HTTPDownloadDestroy");
    auto setURL = Export<void(VINET_CALL*)(vinet_HTTPDownloadHandle, const char*)>(module.get(), "vinet_HTTPDownloadSetURL");
    auto setDest = Export<void(VINET_CALL*)(vinet_HTTPDownloadHandle, const wchar_t*)>(
        module.get(), "vinet_HTTPDownloadSetDestFile");
    auto setProxy = Export<void(VINET_CALL*)(vinet_HTTPDownloadHandle, const char*, int, int)>(
        module.get(), "vinet_HTTPDownloadSetProxy");
    auto start = Export<int(VINET_CALL*)(vinet_HTTPDownloadHandle)>(module.get(), "vinet_HTTPDownloadStart");
    if (!create) GTEST_SKIP() << "this build has no downloads";
    ASSERT_TRUE(destroy && setURL && setDest && setProxy && start);

    TempDir dir;
    const std::wstring file = dir.File(L"never.bin");
    struct Case {
        const char* what;
        bool clearURL;
    } cases[] = {{"URL", true}, {"destination", false}};
    for (const Case& c : cases) {
        vinet_HTTPDownloadHandle h = create();
        ASSERT_NE(h, nullptr);
        setURL(h, "http://127.0.0.1:9/never");
        setDest(h, file.c_str());
        setProxy(h, kNoText, 8080, 0);
        if (c.clearURL) {
            setURL(h, kNoText);
        } else {
            setDest(h, kNoWideText);
        }
        EXPECT_EQ(0, start(h)) << "null " << c.what;
        destroy(h);
    }
    EXPECT_FALSE(FileExists(file));
}

}  // namespace
