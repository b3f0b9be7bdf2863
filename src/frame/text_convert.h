// The only conversions between 8-bit text (system ANSI code page) and
// 16-bit text (UTF-16). Failures give empty strings.
#pragma once

#include <cstddef>
#include <string>

std::wstring ToWide(const char* text);
std::wstring ToWide(const char* text, size_t length);
std::wstring ToWide(const std::string& text);

std::string ToNarrow(const wchar_t* text);
std::string ToNarrow(const wchar_t* text, size_t length);
std::string ToNarrow(const std::wstring& text);
