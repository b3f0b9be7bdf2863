#include "frame/outside_xml.h"

#include <cstring>

#include <tinyxml.h>

#include "frame/utf8.h"

namespace {

constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";  // U+FFFD

// ---- nesting scan ----------------------------------------------------------
// Follows TinyXML's reading of markup closely enough that the depth it finds
// is never below the depth TinyXML's recursion reaches. Where the two could
// part, TinyXML meets an error and stops parsing, so nothing after that point
// can nest deeper than the scan saw.

constexpr std::size_t kStop = static_cast<std::size_t>(-1);  // TinyXML stops parsing here

// TinyXML's white space: isspace in the C locale.
bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// TinyXML's names: letters, digits and everything from 127 up count as
// letters, whatever the encoding.
bool IsNameStart(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 127 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || c == '_';
}
bool IsNameChar(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}

bool StartsWith(const std::string& text, std::size_t at, const char* prefix, bool ignoreCase) {
    for (; *prefix; ++prefix, ++at) {
        if (at >= text.size()) return false;
        char c = text[at];
        if (ignoreCase && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != *prefix) return false;
    }
    return true;
}

// Reading UTF-8, TinyXML also skips a byte-order mark and the encodings of
// U+FFFE and U+FFFF where it skips white space.
std::size_t SkipSpace(const std::string& text, std::size_t at) {
    while (at < text.size()) {
        if (IsXmlSpace(text[at])) {
            ++at;
        } else if (StartsWith(text, at, "\xEF\xBB\xBF", false) ||
                   StartsWith(text, at, "\xEF\xBF\xBE", false) ||
                   StartsWith(text, at, "\xEF\xBF\xBF", false)) {
            at += 3;
        } else {
            break;
        }
    }
    return at;
}

std::size_t After(const std::string& text, std::size_t from, const char* end) {
    const std::size_t at = text.find(end, from);
    return at == std::string::npos ? kStop : at + std::strlen(end);
}

// `<?xml ... >` from just after "<?xml": TinyXML reads the attributes named
// version, encoding and standalone (quoted values may hold '>') and steps over
// any other word; the first '>' outside them ends it.
std::size_t DeclarationEnd(const std::string& text, std::size_t at) {
    const std::size_t n = text.size();
    while (at < n) {
        if (text[at] == '>') return at + 1;
        at = SkipSpace(text, at);
        if (at >= n) return kStop;
        if (StartsWith(text, at, "version", true) || StartsWith(text, at, "encoding", true) ||
            StartsWith(text, at, "standalone", true)) {
            while (at < n && IsNameChar(text[at])) ++at;
            at = SkipSpace(text, at);
            if (at >= n || text[at] != '=') return kStop;
            at = SkipSpace(text, at + 1);
            if (at >= n) return kStop;
            const char c = text[at];
            if (c == '"' || c == '\'') {
                const std::size_t close = text.find(c, at + 1);
                if (close == std::string::npos) return kStop;
                at = close + 1;
            } else {
                for (; at < n && !IsXmlSpace(text[at]) && text[at] != '/' && text[at] != '>'; ++at)
                    if (text[at] == '"' || text[at] == '\'') return kStop;
            }
        } else {
            while (at < n && text[at] != '>' && !IsXmlSpace(text[at])) ++at;
        }
    }
    return kStop;
}

// A start tag from just after its '<' to after its '>'. A quote opens a value
// only after '=' (TinyXML refuses any other quote in a tag); the first '>'
// outside values ends the tag, an empty element when '/' stands before it.
std::size_t StartTagEnd(const std::string& text, std::size_t at, bool& empty) {
    char last = '\0';  // the last byte that is no white space
    while (at < text.size()) {
        const std::size_t spaceEnd = SkipSpace(text, at);
        if (spaceEnd != at) {
            at = spaceEnd;
            continue;
        }
        const char c = text[at];
        if ((c == '"' || c == '\'') && last == '=') {
            const std::size_t close = text.find(c, at + 1);
            if (close == std::string::npos) return kStop;
            at = close + 1;
            last = c;
            continue;
        }
        if (c == '>') {
            empty = at > 0 && text[at - 1] == '/';
            return at + 1;
        }
        last = c;
        ++at;
    }
    return kStop;
}

}  // namespace

std::string RepairOutsideUtf8(const char* text, std::size_t length) {
    std::string out = RepairUtf8(text, length);
    // A NUL would end the text early for TinyXML: it becomes a replacement
    // character too. Well-formed UTF-8 has no other way to write U+0000.
    std::string::size_type at = 0;
    while ((at = out.find('\0', at)) != std::string::npos) {
        out.replace(at, 1, kReplacementCharacter);
        at += sizeof kReplacementCharacter - 1;
    }
    return out;
}

int OutsideXmlNestingDepth(const std::string& text, int stopAbove) {
    const std::size_t n = text.size();
    int depth = 0;
    int deepest = 0;
    std::size_t at = 0;
    while (at < n && deepest <= stopAbove) {
        const std::size_t open = text.find('<', at);  // character data never hides a '<'
        if (open == std::string::npos) break;
        const char next = open + 1 < n ? text[open + 1] : '\0';
        bool empty = false;
        if (next == '/') {
            // An end tag; TinyXML stops when it does not close the open
            // element. Outside any element TinyXML skips it as unknown.
            if (depth > 0) --depth;
            at = After(text, open + 2, ">");
        } else if (StartsWith(text, open, "<?xml", true)) {
            at = DeclarationEnd(text, open + 5);
        } else if (StartsWith(text, open, "<!--", false)) {
            at = After(text, open + 4, "-->");
        } else if (StartsWith(text, open, "<![CDATA[", false)) {
            at = After(text, open + 9, "]]>");
        } else if (IsNameStart(next)) {
            at = StartTagEnd(text, open + 1, empty);
            if (at != kStop && !empty && ++depth > deepest) deepest = depth;
        } else {
            at = After(text, open + 1, ">");  // "<!DOCTYPE", "<?pi", "< " and the like
        }
        if (at == kStop) break;
    }
    return deepest;
}

OutsideXmlResult ParseOutsideXml(const char* text, std::size_t length, TiXmlDocument& document) {
    document.Clear();
    if (length > kMaxOutsideXmlBytes) return OutsideXmlResult::kTooLarge;
    std::string prepared = RepairOutsideUtf8(text, length);
    // The repair keeps every "&nbsp;" whole and the replacement keeps the
    // markup as it was, so the scan below sees what the parser will see.
    static const char kNbsp[] = "&nbsp;";
    for (std::size_t at = 0; (at = prepared.find(kNbsp, at)) != std::string::npos; at += 6)
        prepared.replace(at, sizeof kNbsp - 1, "&#160;");
    if (OutsideXmlNestingDepth(prepared, kMaxOutsideXmlDepth) > kMaxOutsideXmlDepth)
        return OutsideXmlResult::kTooDeep;
    TiXmlBase::SetCondenseWhiteSpace(false);
    // The text is UTF-8 now, whatever a byte-order mark or a declaration says.
    // Left to detect the encoding, TinyXML would read a text with neither
    // (or one declaring another encoding) byte by byte and store a character
    // reference such as the "&#160;" above as one byte of its code point,
    // which is no text at all.
    document.Parse(prepared.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (document.Error()) {
        document.Clear();
        return OutsideXmlResult::kUnparsable;
    }
    return OutsideXmlResult::kParsed;
}
