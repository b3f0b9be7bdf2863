// The language pack a checker (news or update) has loaded: the pack's header
// texts and its text table, and text lookup with the caller's English
// default.
#pragma once

#include <string>

#include "lang/language_tag.h"
#include "lang/pack_format.h"
#include "lang/pack_text.h"
#include "lang/string_table.h"

class LangResourceFile {
public:
    LanguageTag tag;
    PackText languageCode;
    PackText languageName;
    PackText languageEnglishName;
    PackText applicationId;
    PackText applicationText;
    PackText comment;
    StringTable table;

    // Replaces the header texts and the table with a pack's. Returns false,
    // with an empty table, when the pack cannot be read or belongs to another
    // application; the header texts keep what was read.
    bool Load(langpack::IPackChunkWalker& walker);
    bool LoadFromBytes(const uint8_t* data, size_t size);

    // Empties everything, as after construction.
    void Reset();

    // The pack's text for key; else defaultText when given; else the record's
    // source text; else empty. A present but empty text is returned as is.
    std::wstring GetText(const std::wstring& key, const wchar_t* defaultText = nullptr) const;
    // The note tells translators how the text is used; lookup ignores it.
    std::wstring GetText(const std::wstring& key, const wchar_t* defaultText, const wchar_t* note) const;
    std::wstring GetText(const TextKey& key) const { return GetText(key.key, key.defaultText); }

    // Leaves a text the application has set; otherwise looks it up.
    void FillMissingText(std::wstring& field, const std::wstring& key, const wchar_t* defaultText) const;
    void FillMissingText(std::wstring& field, const TextKey& key) const {
        FillMissingText(field, key.key, key.defaultText);
    }
};

// The translator's note that goes with title texts.
extern const wchar_t kTitleTextNote[];
