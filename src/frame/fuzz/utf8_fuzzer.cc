// Fuzz target: the UTF-8 codec. Any bytes decode, under both policies, and
// encode again to well-formed UTF-8; well-formed input survives the round
// trip byte for byte; the bytes read as UTF-16 survive theirs unless they
// hold an unpaired surrogate.
#include <cstddef>
#include <cstdint>
#include <string>

#include "frame/utf8.h"

namespace {

bool IsWellFormed(const std::string& text) {
    std::wstring ignored;
    return Utf8ToUtf16(text, ignored);
}

bool HasUnpairedSurrogate(const std::wstring& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const uint32_t c = static_cast<uint16_t>(text[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && static_cast<uint16_t>(text[i + 1]) >= 0xDC00 &&
            static_cast<uint16_t>(text[i + 1]) <= 0xDFFF) {
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    const std::string input(text, size);

    // Steps cover the input exactly.
    std::size_t at = 0;
    while (at < size) {
        const Utf8Step step = DecodeUtf8Step(data + at, size - at);
        if (step.length == 0 || step.length > 4 || step.length > size - at) __builtin_trap();
        at += step.length;
    }

    const std::wstring replaced = Utf8ToUtf16(text, size, Utf8Invalid::kReplace);
    const std::wstring dropped = Utf8ToUtf16(text, size, Utf8Invalid::kDrop);
    if (dropped.size() > replaced.size() || HasUnpairedSurrogate(replaced) || HasUnpairedSurrogate(dropped))
        __builtin_trap();
    const std::string encoded = Utf16ToUtf8(replaced);
    const std::string repaired = RepairUtf8(text, size);
    if (encoded != repaired || !IsWellFormed(encoded) || !IsWellFormed(Utf16ToUtf8(dropped))) __builtin_trap();

    std::wstring strict;
    if (Utf8ToUtf16(input, strict)) {
        if (strict != replaced || strict != dropped || repaired != input || encoded != input) __builtin_trap();
    } else if (repaired == input) {
        __builtin_trap();
    }

    // The bytes as little-endian UTF-16 code units.
    std::wstring units;
    for (std::size_t i = 0; i + 1 < size; i += 2) units += static_cast<wchar_t>(data[i] | data[i + 1] << 8);
    const std::string fromUnits = Utf16ToUtf8(units);
    std::wstring back;
    if (!Utf8ToUtf16(fromUnits, back)) __builtin_trap();
    if (!HasUnpairedSurrogate(units) && back != units) __builtin_trap();
    return 0;
}
