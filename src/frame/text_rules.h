// Small text rules shared across the library: ASCII case handling and the
// test for addresses that may be handed to the shell.
#pragma once

#include <string>

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline wchar_t AsciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

template <typename S>
bool EqualsIgnoreAsciiCase(const S& a, const S& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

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
