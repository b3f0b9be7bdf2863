/*
 * Parses PO text line by line into a PoFile and writes entries back out as PO text. Run feeds each
 * line to Line, which tracks in field_ which string a following quoted continuation line extends.
 * Finish closes the current entry at a blank line, at the end of the text, or when a comment or
 * new keyword follows a msgstr; it files the entry as the header or as a normal entry. Every input
 * error is a PoError carrying the file name and a 1-based line number. WritePo, Quote and
 * WriteString produce text that Unquote reads back to the same strings.
 */
#include "po_file.h"

#include <cstdio>

// The message becomes "file:line: message", for example "t.po:10: entry has no msgstr".
PoError::PoError(const std::string& file, int line, const std::string& message)
    : std::runtime_error(file + ":" + std::to_string(line) + ": " + message) {}

namespace {

// Holds only a reference to the text, so the text must outlive the parser; ParsePo uses it within
// a single expression.
class Parser {
public:
    Parser(const std::string& text, const std::string& fileName) : text_(text), file_(fileName) {}

    PoFile Run() {
        size_t pos = 0;
        // The <= also visits the piece after the last newline, so "a\n" gives the lines "a" and ""
        // and "a\nb" gives "a" and "b"; the extra empty line only calls Finish and advances
        // lineNo_.
        while (pos <= text_.size()) {
            size_t end = text_.find('\n', pos);
            if (end == std::string::npos) end = text_.size();
            std::string line = text_.substr(pos, end - pos);
            // Dropping a trailing CR lets files with CRLF line ends parse the same as LF files.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            ++lineNo_;
            Line(line);
            pos = end + 1;
        }
        // Closes an entry that is still open when the text ends without a blank line.
        Finish();
        return std::move(po_);
    }

private:
    // The field that a continuation line starting with a quote is appended to; kNone means no
    // keyword is open.
    enum Field { kNone, kContext, kId, kStr };

    // Reports the line being parsed; errors about a whole entry throw with cur_.line instead.
    [[noreturn]] void Fail(const std::string& message) const { throw PoError(file_, lineNo_, message); }

    // Trims only spaces and tabs; a CR has already been removed by Run.
    static std::string Trim(const std::string& s) {
        size_t a = s.find_first_not_of(" \t");
        if (a == std::string::npos) return std::string();
        size_t b = s.find_last_not_of(" \t");
        return s.substr(a, b - a + 1);
    }

    // A quoted PO string with C escapes.
    std::string Unquote(const std::string& s) const {
        // After trimming, the first and last characters must be the delimiting quotes; only the
        // characters between them are decoded.
        std::string t = Trim(s);
        if (t.size() < 2 || t.front() != '"' || t.back() != '"') Fail("expected a quoted string");
        std::string out;
        for (size_t i = 1; i + 1 < t.size(); ++i) {
            char c = t[i];
            // A bare quote inside is rejected, so two strings on one line such as "a" "b" fail.
            if (c == '"') Fail("unescaped quote inside a string");
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            // After stepping past the backslash, the escaped character must lie before the closing
            // quote; for the text "a\" the backslash escapes the final quote and the string has no
            // end.
            if (++i + 1 > t.size() - 1) Fail("string ends with a backslash");
            char e = t[i];
            switch (e) {
                case 'n': out.push_back('\n'); break;
                case 't': out.push_back('\t'); break;
                case 'r': out.push_back('\r'); break;
                case 'a': out.push_back('\a'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'v': out.push_back('\v'); break;
                case '\\': case '"': case '\'': case '?': out.push_back(e); break;
                default:
                    // Reads up to three octal digits starting at e and stops before the closing
                    // quote: \101 gives 65 ('A'), \7 gives 7.
                    if (e >= '0' && e <= '7') {
                        int v = 0;
                        int n = 0;
                        while (n < 3 && i + 1 < t.size() && t[i] >= '0' && t[i] <= '7') {
                            v = v * 8 + (t[i] - '0');
                            ++i;
                            ++n;
                        }
                        // Steps back one because the for loop advances past the last digit read.
                        --i;
                        // Three octal digits reach 0777 = 511, so values such as \400 (256) do not
                        // fit a byte and fail.
                        if (v > 0xFF) Fail("octal escape out of range");
                        out.push_back(char(v));
                    } else {
                        Fail(std::string("unknown escape \\") + e);
                    }
            }
        }
        return out;
    }

    void Line(const std::string& raw) {
        std::string line = Trim(raw);
        // A blank line always ends the current entry.
        if (line.empty()) {
            Finish();
            return;
        }
        if (line[0] == '#') {
            // A comment after msgstr starts the next entry.
            if (field_ == kStr) Finish();
            if (line.compare(0, 2, "#~") == 0) return;  // obsolete entry
            if (line.compare(0, 2, "#.") == 0) {
                // Note text is kept trimmed; WritePo writes it back as "#. " plus the note.
                cur_.notes.push_back(Trim(line.substr(2)));
            } else if (line.compare(0, 2, "#,") == 0) {
                // Any flags line containing "fuzzy" marks the entry, whatever other flags it
                // lists.
                if (line.find("fuzzy") != std::string::npos) cur_.fuzzy = true;
            } else if (line.compare(0, 2, "#:") == 0 || line.compare(0, 2, "#|") == 0) {
                // source references and previous texts are not kept
            } else {
                // Strips "#" and at most one space, so "# text" gives "text" and a bare "#" gives
                // an empty comment.
                std::string c = line.substr(1);
                if (!c.empty() && c[0] == ' ') c.erase(0, 1);
                cur_.comments.push_back(c);
            }
            return;
        }
        if (line[0] == '"') {
            if (field_ == kNone) Fail("string continuation without a keyword");
            // Continuation lines append to the field opened last, so msgstr "Neue " followed by
            // "Nachricht" gives "Neue Nachricht".
            Target() += Unquote(line);
            return;
        }
        // The keyword ends at the first space or tab; rest keeps its leading whitespace, which
        // Unquote trims.
        size_t space = line.find_first_of(" \t");
        std::string keyword = line.substr(0, space);
        std::string rest = space == std::string::npos ? std::string() : line.substr(space);
        if (keyword == "msgctxt") {
            // A msgctxt after a msgstr begins the next entry; after a msgctxt or msgid of the same
            // entry it is an error.
            if (field_ == kStr) Finish();
            if (field_ != kNone) Fail("msgctxt must come before msgid");
            cur_.hasContext = true;
            field_ = kContext;
        } else if (keyword == "msgid") {
            if (field_ == kStr) Finish();
            if (field_ == kId) Fail("second msgid in one entry");
            // The entry's line is its msgid line; duplicate-key, missing-msgstr and header errors
            // point there.
            cur_.line = lineNo_;
            field_ = kId;
            haveId_ = true;
        } else if (keyword == "msgstr") {
            // haveId_ stays false after a lone msgctxt, so msgctxt followed directly by msgstr
            // fails here.
            if (!haveId_) Fail("msgstr without msgid");
            if (field_ == kStr) Fail("second msgstr in one entry");
            field_ = kStr;
            haveStr_ = true;
        } else if (keyword == "msgid_plural" || keyword.compare(0, 7, "msgstr[") == 0) {
            Fail("plural forms are not supported in language packs");
        } else {
            Fail("unknown keyword '" + keyword + "'");
        }
        // The keyword's own string replaces the field, while continuation lines append; a keyword
        // with no string fails in Unquote.
        Target() = Unquote(rest);
    }

    // kNone never reaches here, because continuation lines check it first and keywords set field_
    // before calling; every other value selects msgstr.
    std::string& Target() {
        switch (field_) {
            case kContext: return cur_.context;
            case kId: return cur_.msgid;
            default: return cur_.msgstr;
        }
    }

    void Finish() {
        // Checked first so a msgid without msgstr is reported at its msgid line.
        if (haveId_ && !haveStr_) throw PoError(file_, cur_.line, "entry has no msgstr");
        if (field_ == kContext) Fail("msgctxt without msgid");
        if (haveId_) {
            // An entry with no msgctxt and an empty msgid is the header; a second one is an error.
            if (!cur_.hasContext && cur_.msgid.empty()) {
                if (po_.hasHeader) throw PoError(file_, cur_.line, "second header entry");
                po_.hasHeader = true;
                po_.header = std::move(cur_);
            } else {
                po_.entries.push_back(std::move(cur_));
            }
        } else if (!cur_.comments.empty() && !po_.hasHeader && po_.entries.empty()) {
            // Comments before the header belong to it.
            pendingHeaderComments_ = cur_.comments;
        }
        cur_ = PoEntry();
        // Once the header exists, pending comments go to it unless comments written directly above
        // its msgid already gave it some.
        if (po_.hasHeader && !pendingHeaderComments_.empty() && po_.header.comments.empty()) {
            po_.header.comments = std::move(pendingHeaderComments_);
            pendingHeaderComments_.clear();
        }
        field_ = kNone;
        haveId_ = haveStr_ = false;
    }

    const std::string& text_;
    std::string file_;
    int lineNo_ = 0;
    PoFile po_;
    PoEntry cur_;
    Field field_ = kNone;
    bool haveId_ = false;
    bool haveStr_ = false;
    std::vector<std::string> pendingHeaderComments_;
};

// Quote is the inverse of Unquote for every byte: quote, backslash, newline, tab and CR get letter
// escapes.
std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default:
                // Other control bytes become three-digit octal, for example 0x07 gives \007; bytes
                // from 0x80 upward pass through so UTF-8 stays readable.
                if (uint8_t(c) < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\%03o", unsigned(uint8_t(c)));
                    out += buf;
                } else {
                    out.push_back(c);
                }
        }
    }
    return out + "\"";
}

// A text with line breaks is written one line per PO line, as gettext does.
void WriteString(std::string& out, const char* keyword, const std::string& s) {
    out += keyword;
    out += ' ';
    size_t nl = s.find('\n');
    // A text with no line break, or only one at its very end, fits one quoted string: "a\n" gives
    // msgid "a\n".
    if (nl == std::string::npos || nl + 1 == s.size()) {
        out += Quote(s) + "\n";
        return;
    }
    // Otherwise an empty first string is followed by one line per piece: "a\nb" gives msgid "",
    // then "a\n", then "b".
    out += "\"\"\n";
    size_t pos = 0;
    while (pos < s.size()) {
        size_t end = s.find('\n', pos);
        // Each piece keeps its newline, so joining the written strings again restores the text
        // exactly.
        end = end == std::string::npos ? s.size() : end + 1;
        out += Quote(s.substr(pos, end - pos)) + "\n";
        pos = end;
    }
}

}  // namespace

// Fields are "Name: value" lines inside the header's msgstr, which by now holds real newlines
// after unescaping.
std::string PoFile::HeaderField(const std::string& name) const {
    if (!hasHeader) return std::string();
    const std::string& h = header.msgstr;
    size_t pos = 0;
    while (pos < h.size()) {
        size_t end = h.find('\n', pos);
        if (end == std::string::npos) end = h.size();
        std::string line = h.substr(pos, end - pos);
        size_t colon = line.find(':');
        // The name must match the text before the first colon exactly and case-sensitively; the
        // first matching line wins.
        if (colon != std::string::npos && line.substr(0, colon) == name) {
            // Leading spaces of the value are skipped; trailing spaces are kept.
            size_t v = line.find_first_not_of(' ', colon + 1);
            return v == std::string::npos ? std::string() : line.substr(v);
        }
        pos = end + 1;
    }
    return std::string();
}

PoFile ParsePo(const std::string& text, const std::string& fileName) {
    return Parser(text, fileName).Run();
}

std::string WritePo(const std::vector<std::string>& headerComments, const PoHeaderFields& fields,
                    const std::vector<PoEntry>& entries) {
    std::string out;
    // Mirrors the parser: "# " plus the comment, or a bare "#" for an empty one.
    for (const std::string& c : headerComments) out += c.empty() ? "#\n" : "# " + c + "\n";
    out += "msgid \"\"\nmsgstr \"\"\n";
    // Each header field is written as its own quoted line ending in an escaped newline.
    for (const auto& f : fields) out += Quote(f.first + ": " + f.second + "\n") + "\n";
    for (const PoEntry& e : entries) {
        // A blank line before each entry ends the previous one when the text is parsed again.
        out += "\n";
        for (const std::string& n : e.notes) out += n.empty() ? "#.\n" : "#. " + n + "\n";
        // Only notes, the fuzzy flag and the three strings of an entry are written; its "# "
        // comments are not.
        if (e.fuzzy) out += "#, fuzzy\n";
        if (e.hasContext) WriteString(out, "msgctxt", e.context);
        WriteString(out, "msgid", e.msgid);
        WriteString(out, "msgstr", e.msgstr);
    }
    return out;
}
