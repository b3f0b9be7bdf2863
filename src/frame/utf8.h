// The one UTF-8 codec: UTF-8 to code points and back, and UTF-8 to UTF-16
// and back. Platform-free: bytes and lengths in.
//
// UTF-16 text is held as code units in std::wstring: a character above
// U+FFFF is a surrogate pair, also where wchar_t is 32 bits wide.
//
// Well-formed UTF-8 is RFC 3629's: no overlong forms, no encoded surrogates,
// nothing above U+10FFFF, no sequence cut short. Where no well-formed
// sequence begins, one replacement character stands for the longest start of
// one (at least one byte), as Unicode recommends; a byte that cannot begin or
// continue anything is one replacement character of its own.
//
// Policies that only some texts want (ending at a NUL, showing U+00A0 as a
// space) belong to the caller, which applies them to the input or output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint32_t kUnicodeReplacement = 0xFFFD;

// One step of decoding at `text`, which has `left` > 0 bytes. `valid`: a
// well-formed sequence of `length` bytes encodes `codePoint`. Otherwise the
// `length` bytes are what one replacement character stands for.
struct Utf8Step {
    uint32_t codePoint;
    std::size_t length;
    bool valid;
};
Utf8Step DecodeUtf8Step(const unsigned char* text, std::size_t left);

// What decoding does with bytes that are not well-formed UTF-8.
enum class Utf8Invalid {
    kReplace,  // each ill-formed part becomes U+FFFD
    kDrop,     // ill-formed bytes are left out
};

// UTF-8 to UTF-16.
std::wstring Utf8ToUtf16(const char* text, std::size_t length, Utf8Invalid invalid);
// Strict: false at the first ill-formed sequence, with `out` holding the text
// before it.
bool Utf8ToUtf16(const std::string& text, std::wstring& out);

// The text as well-formed UTF-8: what is well-formed stays byte for byte,
// every ill-formed part becomes U+FFFD.
std::string RepairUtf8(const char* text, std::size_t length);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const wchar_t* text, std::size_t length);
std::string Utf16ToUtf8(const std::wstring& text);

// Appends one code point (a scalar value; surrogates and values above
// U+10FFFF become U+FFFD).
void AppendUtf8(std::string& out, uint32_t codePoint);
void AppendUtf16(std::wstring& out, uint32_t codePoint);
