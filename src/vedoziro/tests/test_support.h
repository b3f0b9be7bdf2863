// Builds documents from inline HTML for the native tests.
#pragma once

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>
#include <vector>

#include "frame/outside_xml.h"
#include "vedoziro/html_document.h"
#include "vedoziro/tests/fixed_measurer.h"

namespace vedoziro::testing {

inline std::string Narrow(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w) s += c < 0x80 ? static_cast<char>(c) : '?';
    return s;
}

class RecordingHost : public IElementHost {
public:
    void ShowLinkCursor() override { ++cursorShown; }
    bool OpenLink(const std::string& url, const std::string& target) override {
        opened.push_back(url + "|" + target);
        return true;
    }
    int cursorShown = 0;
    std::vector<std::string> opened;
};

// A parsed answer with its html element, parsed through the door as the
// owners parse theirs.
class Html {
public:
    explicit Html(const std::string& bodyOrDocument) {
        const std::string text = IsWholeDocument(bodyOrDocument)
                                     ? bodyOrDocument
                                     : "<html><body>" + bodyOrDocument + "</body></html>";
        EXPECT_EQ(ParseOutsideXml(text.data(), text.size(), doc_), OutsideXmlResult::kParsed)
            << doc_.ErrorDesc() << " in " << text;
    }
    const TiXmlElement* Root() const { return doc_.RootElement(); }

private:
    // A text whose first element's name ends in "html" is taken as it is;
    // anything else is the content of a body.
    static bool IsWholeDocument(const std::string& text) {
        if (text.empty() || text[0] != '<') return false;
        const size_t end = text.find_first_of(" >/", 1);
        if (end == std::string::npos || end < 5) return false;
        std::string name = text.substr(end - 4, 4);
        for (char& c : name) c = static_cast<char>(c | 0x20);
        return name == "html";
    }
    TiXmlDocument doc_;
};

// The element list as short tokens: words as they are, a space as " ",
// soft and hard breaks as "~" and "|", markers as "[1. ]", item ends as "/".
inline std::vector<std::string> Tokens(const HTMLDocument& doc) {
    std::vector<std::string> out;
    for (CFlowElement* e = doc.First(); e; e = e->next) {
        switch (e->Kind()) {
        case kKindText: out.push_back(Narrow(static_cast<CHTMLText*>(e)->text)); break;
        case kKindLineBreak: out.push_back(static_cast<CHTMLLineBreak*>(e)->soft ? "~" : "|"); break;
        case kKindListMarker:
            out.push_back("[" + Narrow(static_cast<CHTMLListItemSymbol*>(e)->markerText) + "]");
            break;
        case kKindEndOfItem: out.push_back("/"); break;
        case kKindImage: out.push_back("<img>"); break;
        }
    }
    return out;
}

template <typename T>
std::vector<T*> ElementsOfKind(const HTMLDocument& doc, int kind) {
    std::vector<T*> out;
    for (CFlowElement* e = doc.First(); e; e = e->next)
        if (e->Kind() == kind) out.push_back(static_cast<T*>(e));
    return out;
}

inline std::vector<CHTMLText*> Words(const HTMLDocument& doc) {
    std::vector<CHTMLText*> out;
    for (CHTMLText* t : ElementsOfKind<CHTMLText>(doc, kKindText))
        if (!t->isSpace) out.push_back(t);
    return out;
}

}  // namespace vedoziro::testing
