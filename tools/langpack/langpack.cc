#include "langpack.h"

#include <map>
#include <set>

#include "frame/text_rules.h"
#include "frame/utf8.h"

namespace {

std::wstring Wide(const std::string& utf8, const std::string& file, int line) {
    std::wstring out;
    if (!Utf8ToUtf16(utf8, out)) throw PoError(file, line, "text is not valid UTF-8");
    return out;
}

// Empty text becomes no value and Narrow turns no value back into empty text, so empty and absent
// fields look the same after a round trip.
PackText OptionalWide(const std::string& utf8, const std::string& file, int line) {
    if (utf8.empty()) return std::nullopt;
    return Wide(utf8, file, line);
}

std::string Join(const std::vector<std::string>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

// The inverse of Join: "a\n\nb" gives a, empty, b. Empty text gives one empty line, and a trailing
// newline gives a trailing empty line.
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    for (;;) {
        size_t nl = text.find('\n', pos);
        lines.push_back(text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    return lines;
}

std::string Narrow(const PackText& text) { return text ? Utf16ToUtf8(*text) : std::string(); }

// Collects %NAME% tokens with one or more capital letters A to Z. "Hi %USER%, 50% off" yields only
// %USER%; after "50%" the scan resumes at the space. "%%" is no placeholder. Being a set, order
// and repeats do not matter when two results are compared.
std::set<std::string> Placeholders(const std::string& text) {
    std::set<std::string> found;
    size_t pos = 0;
    while ((pos = text.find('%', pos)) != std::string::npos) {
        size_t end = pos + 1;
        while (end < text.size() && text[end] >= 'A' && text[end] <= 'Z') ++end;
        if (end < text.size() && text[end] == '%' && end > pos + 1) {
            found.insert(text.substr(pos, end - pos + 1));
            pos = end + 1;
        } else {
            pos = end;
        }
    }
    return found;
}

}  // namespace

// Maps underscores to hyphens and lowercases ASCII: "pt_BR" becomes "pt-br". Also used on the
// charset, so "UTF-8" and "utf_8" both pass as "utf-8".
std::string NormalizeLanguageCode(const std::string& field) {
    std::string code;
    for (char c : field) {
        if (c == '_') c = '-';
        code.push_back(AsciiLower(c));
    }
    return code;
}

langpack::PackContents CompilePo(const std::string& poText, const std::string& fileName) {
    PoFile po = ParsePo(poText, fileName);
    if (!po.hasHeader) throw PoError(fileName, 1, "no header entry (msgid \"\") with a Language field");
    int headerLine = po.header.line;
    std::string contentType = po.HeaderField("Content-Type");
    // Content-Type is optional. When present, everything after "charset=" must normalise to utf-8,
    // so a missing charset or a trailing parameter after it is rejected.
    if (!contentType.empty()) {
        size_t cs = contentType.find("charset=");
        std::string charset = cs == std::string::npos ? std::string() : contentType.substr(cs + 8);
        if (NormalizeLanguageCode(charset) != "utf-8")
            throw PoError(fileName, headerLine, "charset must be UTF-8, not '" + charset + "'");
    }
    std::string language = NormalizeLanguageCode(po.HeaderField("Language"));
    if (language.empty()) throw PoError(fileName, headerLine, "the header names no Language");

    langpack::PackContents c;
    c.languageCode = Wide(language, fileName, headerLine);
    c.languageName = OptionalWide(po.HeaderField("X-Language-Name"), fileName, headerLine);
    c.languageEnglishName = OptionalWide(po.HeaderField("X-Language-English-Name"), fileName, headerLine);
    c.applicationId = std::wstring(langpack::kApplicationId);
    c.applicationText = OptionalWide(po.HeaderField("Project-Id-Version"), fileName, headerLine);
    if (!po.header.comments.empty()) c.comment = Wide(Join(po.header.comments), fileName, headerLine);

    // Maps each text key to the line where it first appeared, for the duplicate message.
    std::map<std::string, int> seen;
    uint32_t id = 0;
    for (const PoEntry& e : po.entries) {
        if (!e.hasContext || e.context.empty())
            throw PoError(fileName, e.line, "entry has no msgctxt (the text key)");
        auto [it, fresh] = seen.emplace(e.context, e.line);
        if (!fresh)
            throw PoError(fileName, e.line,
                          "text key " + e.context + " already defined at line " + std::to_string(it->second));
        langpack::PackRecord r;
        // Ids are consecutive from 1 in file order.
        r.id = ++id;
        r.key = Wide(e.context, fileName, e.line);
        // An empty or fuzzy translation is no translation: the library then
        // shows the caller's English default.
        if (!e.msgstr.empty() && !e.fuzzy) r.text = Wide(e.msgstr, fileName, e.line);
        // Always set, even when msgid is empty.
        r.sourceText = Wide(e.msgid, fileName, e.line);
        if (!e.notes.empty()) r.note = Wide(Join(e.notes), fileName, e.line);
        c.records.push_back(std::move(r));
    }
    return c;
}

// Writes the same header fields every time; absent optional fields come out as empty values.
// Records without a translation get an empty msgstr, so compiling the result again treats them as
// untranslated.
std::string DecompileToPo(const langpack::PackContents& c) {
    std::vector<std::string> comments;
    if (c.comment) comments = Split(Narrow(c.comment));
    PoHeaderFields fields = {
        {"Project-Id-Version", Narrow(c.applicationText)},
        {"MIME-Version", "1.0"},
        {"Content-Type", "text/plain; charset=UTF-8"},
        {"Content-Transfer-Encoding", "8bit"},
        {"Language", Narrow(c.languageCode)},
        {"X-Language-Name", Narrow(c.languageName)},
        {"X-Language-English-Name", Narrow(c.languageEnglishName)},
    };
    std::vector<PoEntry> entries;
    for (const langpack::PackRecord& r : c.records) {
        PoEntry e;
        e.hasContext = true;
        e.context = Utf16ToUtf8(r.key);
        e.msgid = Narrow(r.sourceText);
        e.msgstr = Narrow(r.text);
        if (r.note) e.notes = Split(Narrow(r.note));
        entries.push_back(std::move(e));
    }
    return WritePo(comments, fields, entries);
}

std::vector<std::string> CheckAgainstTemplate(const std::string& templateText, const std::string& templateName,
                                              const std::string& poText, const std::string& poName,
                                              bool requireTranslations) {
    PoFile pot = ParsePo(templateText, templateName);
    PoFile po = ParsePo(poText, poName);
    std::vector<std::string> problems;
    auto report = [&](const std::string& file, int line, const std::string& message) {
        problems.push_back(file + ":" + std::to_string(line) + ": " + message);
    };
    std::map<std::string, const PoEntry*> wanted;
    // Keyed by text key; if the template repeats a key, its last entry is the one compared.
    for (const PoEntry& e : pot.entries) wanted[e.context] = &e;
    std::set<std::string> present;
    for (const PoEntry& e : po.entries) {
        present.insert(e.context);
        auto it = wanted.find(e.context);
        if (it == wanted.end()) {
            report(poName, e.line, "text key " + e.context + " is not in the template");
            continue;
        }
        if (e.msgid != it->second->msgid)
            report(poName, e.line, "source text of " + e.context + " differs from the template (line " +
                                       std::to_string(it->second->line) + ")");
        // Untranslated or fuzzy entries are reported only when translations are required.
        // Placeholders are compared only for entries that do have a translation.
        if (e.msgstr.empty() || e.fuzzy) {
            if (requireTranslations) report(poName, e.line, "text key " + e.context + " is not translated");
        } else if (Placeholders(e.msgstr) != Placeholders(e.msgid)) {
            report(poName, e.line, "translation of " + e.context + " does not keep the placeholders of its source");
        }
    }
    for (const PoEntry& e : pot.entries) {
        if (!present.count(e.context))
            report(poName, 1, "text key " + e.context + " of the template (line " + std::to_string(e.line) +
                                  ") is missing");
    }
    return problems;
}
