/*
 * Reads the module-definition file beside the test program as text and turns its EXPORTS section
 * into ExportEntry values in file order. Lines before the EXPORTS keyword, blank lines and lines
 * starting with ";" are skipped. Every later line must match one regex or the whole read fails,
 * with that line in error.
 */
#include "export_table.h"

#include <regex>
#include <sstream>

#include "frame/win_tests/test_support.h"

namespace testing_support {

bool ReadExportTable(const std::wstring& defPath, std::vector<ExportEntry>& entries, std::string& error) {
    std::string text;
    if (!ReadWholeFile(defPath, text)) {
        error = "cannot read the module-definition file";
        return false;
    }
    // "    name @12" or "    name = body @12", optionally followed by a comment.
    static const std::regex line_form(R"(^\s*(\w+)(?:\s*=\s*(\w+))?\s*@(\d+)\s*(?:;.*)?$)");
    std::istringstream lines(text);
    std::string line;
    bool inExports = false;
    entries.clear();
    while (std::getline(lines, line)) {
        // getline splits only at '\n', so a CRLF file would leave '\r' at the end of each line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == ';') continue;
        if (line.compare(first, 7, "EXPORTS") == 0) {
            inExports = true;
            continue;
        }
        if (!inExports) continue;
        std::smatch m;
        if (!std::regex_match(line, m, line_form)) {
            error = "not an export line: " + line;
            return false;
        }
        ExportEntry entry;
        entry.name = m[1];
        entry.target = m[2].matched ? m[2].str() : m[1].str();
        entry.ordinal = std::stoi(m[3]);
        entries.push_back(entry);
    }
    // A file with no EXPORTS keyword, or nothing under it, counts as a failure and not as an empty
    // table.
    if (entries.empty()) {
        error = "no exports listed";
        return false;
    }
    return true;
}

std::wstring BuiltExportTablePath() { return ProgramFolder() + L"\\vel_rira.def"; }

}  // namespace testing_support
