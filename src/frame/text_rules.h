// Small text rules shared across the library: ASCII case handling and the
// test for addresses that may be handed to the shell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

// ASCII case: only A-Z and a-z count as letters of two cases; every other
// character (bytes of UTF-8 or the ANSI code page, UTF-16 units) is compared
// as it is. Header-only, for the platform-free formats and tools as well.
inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline wchar_t AsciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

template <typename C, typename P>
bool StartsWithIgnoreAsciiCaseT(std::basic_string_view<C> text, std::basic_string_view<P> prefix) {
    if (prefix.size() > text.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (AsciiLower(text[i]) != AsciiLower(static_cast<C>(prefix[i]))) return false;
    return true;
}

inline bool StartsWithIgnoreAsciiCase(std::string_view text, std::string_view prefix) {
    return StartsWithIgnoreAsciiCaseT(text, prefix);
}
inline bool StartsWithIgnoreAsciiCase(std::wstring_view text, std::wstring_view prefix) {
    return StartsWithIgnoreAsciiCaseT(text, prefix);
}
// A UTF-16 text against an ASCII prefix.
inline bool StartsWithIgnoreAsciiCase(std::wstring_view text, std::string_view asciiPrefix) {
    return StartsWithIgnoreAsciiCaseT(text, asciiPrefix);
}
inline bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && StartsWithIgnoreAsciiCase(a, b);
}
inline bool EqualsIgnoreAsciiCase(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && StartsWithIgnoreAsciiCase(a, b);
}

// -1, 0 or 1 as a sorts before, with or after b, ASCII case ignored and
// other units compared by their 16-bit value.
inline int CompareIgnoreAsciiCase(std::wstring_view a, std::wstring_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<uint16_t>(AsciiLower(a[i]));
        const auto y = static_cast<uint16_t>(AsciiLower(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// The value of a hexadecimal digit (either case), or -1 for anything else.
inline int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// True when the text holds a control character (below 0x20, or 0x7F): in
// a request head or a shell argument a line break could smuggle in more.
template <typename C>
bool HasAsciiControlT(std::basic_string_view<C> text) {
    for (const C c : text) {
        const auto unit = static_cast<std::make_unsigned_t<C>>(c);
        if (unit < 0x20 || unit == 0x7F) return true;
    }
    return false;
}
inline bool HasAsciiControl(std::string_view text) { return HasAsciiControlT(text); }
inline bool HasAsciiControl(std::wstring_view text) { return HasAsciiControlT(text); }

template <typename S>
S ToAsciiLower(S s) {
    for (auto& c : s) c = AsciiLower(c);
    return s;
}

// True for http:, https: and mailto: addresses (scheme case ignored, no
// leading white space, no control characters anywhere). Only such addresses
// are opened from links in server answers: a link must never start a
// program or open a local file.
bool IsWebAddress(const std::wstring& address);
bool IsWebAddress(const std::string& address);
