/*
 * Converts between the system ANSI code page and UTF-16 through MultiByteToWideChar and
 * WideCharToMultiByte. Each direction calls the API twice, first to measure the output and then to
 * fill a buffer of that size. The pointer-only and std::string overloads all pass through to the
 * length-taking ones. Any failure gives an empty string, and the result is cut at its first NUL.
 */
#include "frame/text_convert.h"

#include <windows.h>

#include <climits>
#include <cwchar>
#include <cstring>

std::wstring ToWide(const char* text, size_t length) {
    // The API takes an int length, so any longer input is refused rather than cast down.
    if (!text || length == 0 || length > INT_MAX) return std::wstring();
    int n = ::MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring result(static_cast<size_t>(n), L'\0');
    n = ::MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), &result[0], n);
    if (n <= 0) return std::wstring();
    result.resize(static_cast<size_t>(n));
    // A NUL inside the given length survives the conversion, so the result is truncated at the
    // first one.
    size_t nul = result.find(L'\0');
    if (nul != std::wstring::npos) result.resize(nul);
    return result;
}

// A null pointer yields an empty string instead of being passed to strlen.
std::wstring ToWide(const char* text) { return text ? ToWide(text, std::strlen(text)) : std::wstring(); }
std::wstring ToWide(const std::string& text) { return ToWide(text.data(), text.size()); }

std::string ToNarrow(const wchar_t* text, size_t length) {
    if (!text || length == 0 || length > INT_MAX) return std::string();
    int n = ::WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string result(static_cast<size_t>(n), '\0');
    n = ::WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), &result[0], n, nullptr, nullptr);
    if (n <= 0) return std::string();
    result.resize(static_cast<size_t>(n));
    size_t nul = result.find('\0');
    if (nul != std::string::npos) result.resize(nul);
    return result;
}

std::string ToNarrow(const wchar_t* text) { return text ? ToNarrow(text, std::wcslen(text)) : std::string(); }
std::string ToNarrow(const std::wstring& text) { return ToNarrow(text.data(), text.size()); }
