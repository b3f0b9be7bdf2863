// A text as stored in a language pack: absent (no text at all) is distinct
// from an empty text.
#pragma once

#include <optional>
#include <string>

using PackText = std::optional<std::wstring>;

// A key with the English text the code falls back to, as generated from the
// PO template into "lang/text_defaults.h".
struct TextKey {
    const wchar_t* key;
    const wchar_t* defaultText;
};
