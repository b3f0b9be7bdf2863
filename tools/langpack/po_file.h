// gettext PO files as the pack compiler uses them: msgctxt is the text key,
// msgid the English source, msgstr the translation and "#." lines the
// translator's note. Texts are UTF-8.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// An error in an input file; what() reads "file:line: message".
class PoError : public std::runtime_error {
public:
    PoError(const std::string& file, int line, const std::string& message);
};

struct PoEntry {
    bool hasContext = false;
    std::string context;
    std::string msgid;
    std::string msgstr;
    std::vector<std::string> notes;     // "#." lines
    std::vector<std::string> comments;  // "# " lines
    bool fuzzy = false;
    int line = 0;  // line of msgid
};

struct PoFile {
    // The header entry (empty msgid, no context), when there is one.
    bool hasHeader = false;
    PoEntry header;
    std::vector<PoEntry> entries;

    // A "Name: value" field of the header; empty when absent.
    std::string HeaderField(const std::string& name) const;
};

PoFile ParsePo(const std::string& text, const std::string& fileName);

// Header fields in the order they are written.
using PoHeaderFields = std::vector<std::pair<std::string, std::string>>;
std::string WritePo(const std::vector<std::string>& headerComments, const PoHeaderFields& fields,
                    const std::vector<PoEntry>& entries);
