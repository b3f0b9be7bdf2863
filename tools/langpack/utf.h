// UTF-8 and UTF-16 for PO files, which are UTF-8, and pack texts, which are
// UTF-16 code units in std::wstring.
#pragma once

#include <string>

// Converts UTF-8 to UTF-16 units; false on a malformed sequence.
bool Utf8ToUtf16(const std::string& in, std::wstring& out);
// Converts UTF-16 units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::wstring& in);
