// UTF-8 text from update-info documents to the library's 16-bit text.
// Platform-free.
#pragma once

#include <cstddef>
#include <string>

// Decodes UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing above
// U+10FFFF). A byte at which no valid sequence begins is skipped and
// decoding goes on with the next byte. Characters above U+FFFF become a
// UTF-16 surrogate pair, so the text stays whole on Windows. Decoding stops
// at a NUL byte.
std::wstring Utf8ToWide(const char* text, std::size_t length);
std::wstring Utf8ToWide(const std::string& text);
