// Every export of the module-definition file sits in vel_rira.dll at the
// ordinal the file gives it, and the ordinals follow the alphabetical order
// of the names.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "export_table.h"
#include "frame/win_handle.h"
#include "frame/win_tests/test_support.h"

using namespace testing_support;

namespace {

TEST(ExportTable, OrdinalsAndNamesOfTheBuiltLibrary) {
    std::vector<ExportEntry> entries;
    std::string error;
    ASSERT_TRUE(ReadExportTable(BuiltExportTablePath(), entries, error)) << error;
    unique_hmodule module(::LoadLibraryW((ProgramFolder() + L"\\vel_rira.dll").c_str()));
    ASSERT_TRUE(module);

    std::set<int> ordinals;
    for (const ExportEntry& e : entries) {
        FARPROC byName = ::GetProcAddress(module.get(), e.name.c_str());
        FARPROC byOrdinal = ::GetProcAddress(module.get(), MAKEINTRESOURCEA(e.ordinal));
        EXPECT_NE(byName, nullptr) << e.name;
        EXPECT_EQ(byName, byOrdinal) << e.name << " @" << e.ordinal;
        if (e.target != e.name) {  // the second name of a shared entry
            EXPECT_EQ(byName, ::GetProcAddress(module.get(), e.target.c_str())) << e.name;
        }
        EXPECT_TRUE(ordinals.insert(e.ordinal).second) << "ordinal " << e.ordinal << " used twice";
        EXPECT_GE(e.ordinal, 1) << e.name;
    }

    std::vector<ExportEntry> byOrdinal = entries;
    std::sort(byOrdinal.begin(), byOrdinal.end(),
              [](const ExportEntry& a, const ExportEntry& b) { return a.ordinal < b.ordinal; });
    for (size_t i = 1; i < byOrdinal.size(); ++i) {
        EXPECT_LT(byOrdinal[i - 1].name, byOrdinal[i].name)
            << "@" << byOrdinal[i - 1].ordinal << " and @" << byOrdinal[i].ordinal << " are out of order";
    }
}

}  // namespace
