/*
 * Holds one loaded language pack. Load resets everything and reads the whole pack into
 * PackContents. It copies the header texts even when reading failed, and it fills the table only
 * when reading succeeded and the application id matches. LoadFromBytes opens a walker over memory
 * and then uses Load; GetText and FillMissingText look texts up in the table.
 */
#include "lang/lang_resource_file.h"

#include <exception>

const wchar_t kTitleTextNote[] =
    L"Should be suitable to be displayed as the title of something. For example, in english most "
    L"words should begin with a capital letter.";

void LangResourceFile::Reset() {
    tag = LanguageTag();
    languageCode.reset();
    languageName.reset();
    languageEnglishName.reset();
    applicationId.reset();
    applicationText.reset();
    comment.reset();
    table.Clear();
}

bool LangResourceFile::Load(langpack::IPackChunkWalker& walker) {
    Reset();
    langpack::PackContents contents;
    bool ok = true;
    try {
        langpack::ReadPackContents(walker, contents);
    } catch (const std::exception&) {
        ok = false;
    }
    languageCode = contents.languageCode;
    tag = LanguageTag(languageCode.value_or(std::wstring()));
    languageName = contents.languageName;
    languageEnglishName = contents.languageEnglishName;
    applicationId = contents.applicationId;
    applicationText = contents.applicationText;
    comment = contents.comment;
    // For a pack of another application, or an unreadable one, the table stays as empty as Reset
    // left it.
    if (!ok || applicationId != std::wstring(langpack::kApplicationId)) return false;
    for (langpack::PackRecord& r : contents.records) {
        StringEntry e;
        e.key = std::move(r.key);
        e.text = std::move(r.text);
        e.sourceText = std::move(r.sourceText);
        e.note = std::move(r.note);
        e.id = r.id;
        table.Add(std::move(e));
    }
    return true;
}

bool LangResourceFile::LoadFromBytes(const uint8_t* data, size_t size) {
    std::unique_ptr<langpack::IPackChunkWalker> walker;
    try {
        walker = langpack::OpenPackBytes(data, size);
    } catch (const std::exception&) {
        Reset();
        return false;
    }
    return Load(*walker);
}

// The order is translated text, then the caller's default, then the source text. For example, an
// entry with no text and source "Save", asked with default "Save file", gives "Save file".
std::wstring LangResourceFile::GetText(const std::wstring& key, const wchar_t* defaultText) const {
    const StringEntry* e = table.Find(key);
    if (e && e->text) return *e->text;
    if (defaultText) return defaultText;
    if (e && e->sourceText) return *e->sourceText;
    return std::wstring();
}

std::wstring LangResourceFile::GetText(const std::wstring& key, const wchar_t* defaultText,
                                       const wchar_t* /*note*/) const {
    return GetText(key, defaultText);
}

void LangResourceFile::FillMissingText(std::wstring& field, const std::wstring& key,
                                       const wchar_t* defaultText) const {
    // Only an empty field is looked up, so a text the caller filled in is never overwritten.
    if (field.empty()) field = GetText(key, defaultText);
}
