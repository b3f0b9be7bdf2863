// Every export of the module-definition file sits in vel_rira.dll at the
// ordinal the file gives it. The ordinals of the first 67 exports are fixed:
// hosts that import by ordinal rely on them, so the table below is a copy
// that no edit of the .def may move. A new export takes the next free
// number after the highest one in use.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "export_table.h"
#include "frame/win_handle.h"
#include "frame/win_tests/test_support.h"

using namespace testing_support;

namespace {

// The fixed ordinals, as the library first shipped them (alphabetical then).
const std::map<std::string, int> kFixedOrdinals = {
    {"vinet_HTTPDownloadAbort", 1},
    {"vinet_HTTPDownloadCreate", 2},
    {"vinet_HTTPDownloadDestroy", 3},
    {"vinet_HTTPDownloadGetProgress", 4},
    {"vinet_HTTPDownloadGetResult", 5},
    {"vinet_HTTPDownloadHasFinished", 6},
    {"vinet_HTTPDownloadSetCallbackWindow", 7},
    {"vinet_HTTPDownloadSetDestFile", 8},
    {"vinet_HTTPDownloadSetProxy", 9},
    {"vinet_HTTPDownloadSetURL", 10},
    {"vinet_HTTPDownloadStart", 11},
    {"vinet_InfoCheckAbort", 12},
    {"vinet_InfoCheckAddChannelInfo", 13},
    {"vinet_InfoCheckCreate", 14},
    {"vinet_InfoCheckDestroy", 15},
    {"vinet_InfoCheckDoConfig", 16},
    {"vinet_InfoCheckGetConfigureChannelsText", 17},
    {"vinet_InfoCheckHasChannels", 18},
    {"vinet_InfoCheckHasFinished", 19},
    {"vinet_InfoCheckHasMinTimeBetweenShowsExpired", 20},
    {"vinet_InfoCheckHasNewInfo", 21},
    {"vinet_InfoCheckSetBaseFolder", 22},
    {"vinet_InfoCheckSetCallbackWindow", 23},
    {"vinet_InfoCheckSetCancelButtonText", 24},
    {"vinet_InfoCheckSetChannelID", 25},
    {"vinet_InfoCheckSetCloseButtonText", 26},
    {"vinet_InfoCheckSetConfigText", 27},
    {"vinet_InfoCheckSetConfigTitle", 28},
    {"vinet_InfoCheckSetMinTimeBetweenShows", 29},
    {"vinet_InfoCheckSetMoreInfoButtonText", 30},
    {"vinet_InfoCheckSetOKButtonText", 31},
    {"vinet_InfoCheckSetParentWindow", 32},
    {"vinet_InfoCheckSetProduct", 33},
    {"vinet_InfoCheckSetProductEdition", 34},
    {"vinet_InfoCheckSetProductLang", 35},
    {"vinet_InfoCheckSetProductLangLCID", 36},
    {"vinet_InfoCheckSetProductVersion", 37},
    {"vinet_InfoCheckSetProxy", 38},
    {"vinet_InfoCheckSetRegistryKey", 39},
    {"vinet_InfoCheckSetSettingsButtonText", 40},
    {"vinet_InfoCheckSetTopText", 41},
    {"vinet_InfoCheckSetURL", 42},
    {"vinet_InfoCheckSetUserRegistryKey", 43},
    {"vinet_InfoCheckSetWindowTitle", 44},
    {"vinet_InfoCheckShowInfo", 45},
    {"vinet_InfoCheckStart", 46},
    {"vinet_InfoCheckStartAllAuto", 47},
    {"vinet_Init", 48},
    {"vinet_LCIDToLangID", 49},
    {"vinet_MakeLinkTargetURL", 50},
    {"vinet_OpenLinkTargetInBrowser", 51},
    {"vinet_UpdateManagerCreate", 52},
    {"vinet_UpdateManagerDestroy", 53},
    {"vinet_UpdateManagerDoModalCheck", 54},
    {"vinet_UpdateManagerDoModalCheckAuto", 55},
    {"vinet_UpdateManagerGetCheckForUpdateText", 56},
    {"vinet_UpdateManagerGetUpdateInstallerExitCode", 57},
    {"vinet_UpdateManagerSetBaseFolder", 58},
    {"vinet_UpdateManagerSetProduct", 59},
    {"vinet_UpdateManagerSetProductEdition", 60},
    {"vinet_UpdateManagerSetProductLang", 61},
    {"vinet_UpdateManagerSetProductLangLCID", 62},
    {"vinet_UpdateManagerSetProductVersion", 63},
    {"vinet_UpdateManagerSetProxy", 64},
    {"vinet_UpdateManagerSetRegistryKey", 65},
    {"vinet_UpdateManagerSetStartAfterwardsInfoChannelChecker", 66},
    {"vinet_UpdateManagerSetUserRegistryKey", 67},
};
// The table holds exactly this many names, one for each ordinal from 1 to 67; any export not in it
// must be numbered above this.
const int kHighestFixedOrdinal = 67;

// For each line of the built .def, resolving the name and resolving the ordinal in the loaded
// vel_rira.dll must give the same address, so a host importing either way reaches the same
// function.
TEST(ExportTable, OrdinalsAndNamesOfTheBuiltLibrary) {
    std::vector<ExportEntry> entries;
    std::string error;
    ASSERT_TRUE(ReadExportTable(BuiltExportTablePath(), entries, error)) << error;
    unique_hmodule module(::LoadLibraryW((ProgramFolder() + L"\\vel_rira.dll").c_str()));
    ASSERT_TRUE(module);

    std::set<int> ordinals;
    for (const ExportEntry& e : entries) {
        FARPROC byName = ::GetProcAddress(module.get(), e.name.c_str());
        // MAKEINTRESOURCEA puts the ordinal in the low word of a pointer-sized value, which
        // GetProcAddress reads as an ordinal instead of a name.
        FARPROC byOrdinal = ::GetProcAddress(module.get(), MAKEINTRESOURCEA(e.ordinal));
        EXPECT_NE(byName, nullptr) << e.name;
        EXPECT_EQ(byName, byOrdinal) << e.name << " @" << e.ordinal;
        if (e.target != e.name) {  // the second name of a shared entry
            // For a "name = body" line, the body must itself be exported and resolve to the same
            // address as the alias.
            EXPECT_EQ(byName, ::GetProcAddress(module.get(), e.target.c_str())) << e.name;
        }
        // set::insert returns false in second when the ordinal is already present, so a number
        // given to two lines fails here.
        EXPECT_TRUE(ordinals.insert(e.ordinal).second) << "ordinal " << e.ordinal << " used twice";
        // The parser takes any digits after "@", so @0 gets through it and is rejected here.
        EXPECT_GE(e.ordinal, 1) << e.name;
    }
}

// A narrowed build leaves some families out: the exports it has are compared.
TEST(ExportTable, FixedOrdinalsStayWhereTheyAre) {
    std::vector<ExportEntry> entries;
    std::string error;
    ASSERT_TRUE(ReadExportTable(BuiltExportTablePath(), entries, error)) << error;
    // Guards the table itself: a row added or dropped shows up as a size mismatch with the highest
    // fixed number.
    ASSERT_EQ(kFixedOrdinals.size(), static_cast<size_t>(kHighestFixedOrdinal));

    // Walks the built exports, not the table, so a fixed name left out of a narrowed build is no
    // error; each fixed name that is present must keep its number.
    for (const ExportEntry& e : entries) {
        const auto fixed = kFixedOrdinals.find(e.name);
        if (fixed != kFixedOrdinals.end()) {
            EXPECT_EQ(e.ordinal, fixed->second) << e.name << " moved from @" << fixed->second;
        } else {
            // A name missing from the table is new and must take a number above 67; with a highest
            // fixed ordinal of 67, @68 passes and @12 fails.
            EXPECT_GT(e.ordinal, kHighestFixedOrdinal) << "the new export " << e.name << " takes a fixed ordinal";
        }
    }
}

}  // namespace
