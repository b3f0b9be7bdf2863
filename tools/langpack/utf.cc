/*
 * Converts between UTF-8 bytes and UTF-16 code units held in std::wstring, with no state shared
 * between the two directions. Utf8ToUtf16 reads a lead byte, gathers its continuation bytes, and
 * rejects overlong forms, surrogates and values past U+10FFFF. It then splits code points from
 * U+10000 up into surrogate pairs. Utf16ToUtf8 rejoins the pairs, turns a lone surrogate into
 * U+FFFD and encodes each code point in one to four bytes.
 */
#include "utf.h"

#include <cstdint>

bool Utf8ToUtf16(const std::string& in, std::wstring& out) {
    // Cleared first, so on a false return out holds only the units decoded before the bad
    // sequence.
    out.clear();
    size_t i = 0;
    while (i < in.size()) {
        uint8_t b = uint8_t(in[i]);
        uint32_t cp;
        size_t extra;
        // Lead bytes 0xxxxxxx, 110xxxxx, 1110xxxx and 11110xxx keep their payload bits in cp, and
        // extra counts the continuation bytes that follow.
        if (b < 0x80) {
            cp = b;
            extra = 0;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            extra = 3;
        } else {
            return false;
        }
        // i < size holds here, so the subtraction cannot wrap. Example: "\xE2\x82" at i=0 gives
        // 2-0-1=1 < 2, so it is refused as truncated.
        if (in.size() - i - 1 < extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            uint8_t c = uint8_t(in[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits. E2 82 AC gives 0x2, then 0x82, then 0x20AC.
            cp = cp << 6 | (c & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (cp >= 0x10000) {
            // Example U+1F600: 0xF600 gives high 0xD800+0x3D=0xD83D and low 0xDC00+0x200=0xDE00.
            cp -= 0x10000;
            out.push_back(wchar_t(0xD800 + (cp >> 10)));
            out.push_back(wchar_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(wchar_t(cp));
        }
        i += extra + 1;
    }
    return true;
}

std::string Utf16ToUtf8(const std::wstring& in) {
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        // The uint16_t cast keeps only the low 16 bits of each wchar_t, whatever its width.
        uint32_t cp = uint16_t(in[i]);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && uint16_t(in[i + 1]) >= 0xDC00 &&
            uint16_t(in[i + 1]) <= 0xDFFF) {
            // Example D83D DE00 gives 0x10000 + (0x3D<<10) + 0x200 = 0x1F600, and the low unit is
            // then skipped.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (uint16_t(in[i + 1]) - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | cp >> 6));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | cp >> 12));
            out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | cp >> 18));
            out.push_back(char(0x80 | (cp >> 12 & 0x3F)));
            out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}
