/*
 * Converts UTF-8 bytes to a std::wstring of UTF-16 units. DecodeOne checks and decodes one
 * sequence at a time. Utf8ToWide walks the input with it, skips each byte where no sequence
 * decodes, and splits code points above U+FFFF into two units.
 */
#include "update/utf8_to_wide.h"

#include <cstdint>

namespace {

// Continuation bytes have the form 10xxxxxx; for example, 0xA9 & 0xC0 == 0x80.
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the valid sequence that begins at `p` (with `left` bytes
// available) and its code point; 0 when none begins there.
std::size_t DecodeOne(const unsigned char* p, std::size_t left, uint32_t& codePoint) {
    const unsigned char c = p[0];
    if (c < 0x80) {
        codePoint = c;
        return 1;
    }
    std::size_t length;
    uint32_t value;
    // Bounds of the second byte exclude overlong forms, surrogates and
    // values above U+10FFFF (RFC 3629, section 4).
    unsigned char low = 0x80, high = 0xBF;
    // Lead bytes 0xC0, 0xC1 and 0xF5 to 0xFF fall to the final branch and are rejected.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        value = c & 0x0F;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        value = c & 0x07;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // This check comes before p[1] is read, so a sequence cut off at the end never reads past
    // `left`.
    if (left < length) return 0;
    if (p[1] < low || p[1] > high) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if (!IsContinuation(p[i])) return 0;
        // Example: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        value = (value << 6) | (p[i] & 0x3F);
    }
    codePoint = value;
    return length;
}

}  // namespace

std::wstring Utf8ToWide(const char* text, std::size_t length) {
    std::wstring out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < length && p[i] != 0) {
        uint32_t codePoint = 0;
        const std::size_t used = DecodeOne(p + i, length - i, codePoint);
        if (used == 0) {
            // Only one byte is skipped, so the stray continuation bytes of a broken sequence are
            // each dropped in turn.
            ++i;
            continue;
        }
        i += used;
        if (codePoint > 0xFFFF) {
            // Example: U+1F600 becomes 0xF600, which gives the pair 0xD83D, 0xDE00.
            codePoint -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (codePoint >> 10));
            out += static_cast<wchar_t>(0xDC00 + (codePoint & 0x3FF));
        } else {
            out += static_cast<wchar_t>(codePoint);
        }
    }
    return out;
}

std::wstring Utf8ToWide(const std::string& text) { return Utf8ToWide(text.data(), text.size()); }
