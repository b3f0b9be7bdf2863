/*
 * DecodeUtf8Step does all UTF-8 decoding. Utf8ToUtf16, its strict form and RepairUtf8 each call it
 * in a loop and advance by its length. AppendUtf8 and AppendUtf16 encode a single code point,
 * turning surrogates and values above U+10FFFF into U+FFFD. Utf16ToUtf8 first joins surrogate
 * pairs and then hands each value to AppendUtf8.
 */
#include "frame/utf8.h"

namespace {

bool IsScalarValue(uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

}  // namespace

// text[0] is read unconditionally, so left must be at least 1.
Utf8Step DecodeUtf8Step(const unsigned char* text, std::size_t left) {
    const unsigned char lead = text[0];
    if (lead < 0x80) return {lead, 1, true};
    // The continuation bytes the lead byte asks for; the first one has a
    // narrower range where overlong forms, surrogates or values above
    // U+10FFFF would otherwise begin (RFC 3629, section 4).
    std::size_t needed;
    uint32_t value;
    // Only the first continuation byte is narrowed. For E0 80 AF, 80 falls below A0, so the lead
    // alone is reported with length 1. The 80 and the AF then each become one replacement, three
    // in all.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {kUnicodeReplacement, 1, false};  // a stray continuation or impossible byte
    }
    std::size_t have = 0;  // continuation bytes present and in range
    // The loop stops at the end of the input as well as at a byte out of range.
    while (have < needed && 1 + have < left) {
        const unsigned char c = text[1 + have];
        if (c < (have == 0 ? low : 0x80) || c > (have == 0 ? high : 0xBF)) break;
        value = value << 6 | (c & 0x3F);
        ++have;
    }
    // The length is the lead plus the continuation bytes that were accepted, so it is never 0. For
    // E6 97 at the end, have is 1, which gives one replacement covering 2 bytes.
    if (have < needed) return {kUnicodeReplacement, 1 + have, false};
    return {value, 1 + needed, true};
}

std::wstring Utf8ToUtf16(const char* text, std::size_t length, Utf8Invalid invalid) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    std::wstring out;
    out.reserve(length);
    for (std::size_t i = 0; i < length;) {
        const Utf8Step step = DecodeUtf8Step(s + i, length - i);
        i += step.length;
        // With kDrop an invalid step appends nothing, but i has already moved past its bytes.
        if (step.valid || invalid == Utf8Invalid::kReplace) AppendUtf16(out, step.codePoint);
    }
    return out;
}

bool Utf8ToUtf16(const std::string& text, std::wstring& out) {
    out.clear();
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = DecodeUtf8Step(s + i, text.size() - i);
        // Returns before appending, so out holds only the text decoded before the bad sequence.
        if (!step.valid) return false;
        AppendUtf16(out, step.codePoint);
        i += step.length;
    }
    return true;
}

std::string RepairUtf8(const char* text, std::size_t length) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length;) {
        const Utf8Step step = DecodeUtf8Step(s + i, length - i);
        // Well-formed bytes are copied as they stand, and each invalid part becomes EF BF BD.
        if (step.valid)
            out.append(text + i, step.length);
        else
            AppendUtf8(out, kUnicodeReplacement);
        i += step.length;
    }
    return out;
}

std::string Utf16ToUtf8(const wchar_t* text, std::size_t length) {
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        // Each unit is taken as a 16-bit value, even where wchar_t is 32 bits wide.
        uint32_t c = static_cast<uint16_t>(text[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length) {
            const uint32_t next = static_cast<uint16_t>(text[i + 1]);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            }
        }
        AppendUtf8(out, c);  // an unpaired surrogate is not a scalar value: U+FFFD
    }
    return out;
}

std::string Utf16ToUtf8(const std::wstring& text) { return Utf16ToUtf8(text.data(), text.size()); }

void AppendUtf8(std::string& out, uint32_t c) {
    if (!IsScalarValue(c)) c = kUnicodeReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // 0x10FFFF gives F4 8F BF BF.
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void AppendUtf16(std::wstring& out, uint32_t c) {
    if (!IsScalarValue(c)) c = kUnicodeReplacement;
    // 0x1F600 minus 0x10000 is 0xF600. The top 10 bits, 0x3D, give D83D and the low 10 bits,
    // 0x200, give DE00.
    if (c >= 0x10000) {
        c -= 0x10000;
        out += static_cast<wchar_t>(0xD800 + (c >> 10));
        out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
    } else {
        out += static_cast<wchar_t>(c);
    }
}
