// The exports that vel_rira.dll was linked with, read from the
// module-definition file the build leaves beside it (the subsystems left out
// of a narrowed build are left out of that file too).
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct ExportEntry {
    std::string name;    // the name a host asks GetProcAddress for
    std::string target;  // the body it names ("X = Y"), or the name itself
    int ordinal = 0;
};

// Entries in file order; false (and a reason in error) when the file cannot
// be read or a line under EXPORTS is not understood.
bool ReadExportTable(const std::wstring& defPath, std::vector<ExportEntry>& entries, std::string& error);

// The .def beside the running test program.
std::wstring BuiltExportTablePath();

}  // namespace testing_support
