/*
 * Turns the body of a parsed `html` element into a flat, singly linked list of measured flow
 * elements. Build clears the document, finds the body, reads its colours, registers the measurer's
 * default font as an unowned entry and hands a base Style to a Builder. The Builder walks the tree
 * with explicit stacks and keeps one Style copy per open element; each recognised element edits
 * its copy and may emit breaks, list markers or images, and text nodes become words and collapsed
 * spaces. AddElement links each element to the one before it and tracks atSpace_ across nodes.
 * Fonts are cached by description and released with the document, and SetImage later hands bitmaps
 * to images by source.
 */
#include "vedoziro/html_document.h"

#include <tinyxml.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "frame/text_rules.h"
#include "frame/utf8.h"

namespace vedoziro {

namespace {

// A word takes one of these characters as its last one and ends there, so "well-known" gives
// "well-" and "known".
constexpr char kWordEndChars[] = ".,:-+!?";   // end a word and stay with it
// These end a word before themselves and start the next token, so "and/or" gives "and" and "/or".
// White space is also handled before any word starts.
constexpr char kSplitChars[] = " \t\r\n/";    // a word ends before them
// Indexed by size index minus one, so the default index 3 uses 1.0.
constexpr double kSizeFactors[7] = {0.6, 0.85, 1.0, 1.2, 1.5, 2.0, 3.0};
// The least magnitude of a computed height, kept for either sign.
constexpr int kMinFontHeight = 7;
// Any size number beyond 7 steps lands on the same end of 1..7; reading
// stops growing it here.
constexpr int kMaxFontSizeNumber = 1000;
// The Style::listKind value for `ol`; `ul` uses 0.
constexpr int kOrderedList = 1;

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// strchr would match the terminating NUL of the set, so a NUL is excluded here and stays an
// ordinary word character.
bool IsWordEnd(char c) { return c != '\0' && std::strchr(kWordEndChars, c) != nullptr; }
bool IsSplit(char c) { return c != '\0' && std::strchr(kSplitChars, c) != nullptr; }

// Attribute names, like element names, are matched ignoring case.
const char* FindAttribute(const TiXmlElement* e, const char* name) {
    // The first attribute whose name matches wins.
    for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next())
        if (EqualsIgnoreAsciiCase(a->Name(), name)) return a->Value();
    return nullptr;
}

// A whole decimal integer, surrounding blanks allowed; nothing else.
bool ParseInteger(const char* text, int& value) {
    // A missing attribute arrives as null and reads as no number.
    if (!text) return false;
    while (*text == ' ' || *text == '\t') ++text;
    bool negative = false;
    // The sign is consumed, and at least one digit must follow it.
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    if (*text < '0' || *text > '9') return false;
    long long v = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        v = v * 10 + (*text - '0');
        // Checked after every digit in a long long, so the sum cannot overflow; "2147483648"
        // fails, and so does "-2147483648".
        if (v > INT_MAX) return false;
    }
    while (*text == ' ' || *text == '\t') ++text;
    // Trailing text such as "3x" makes the whole value invalid.
    if (*text) return false;
    value = static_cast<int>(negative ? -v : v);
    return true;
}

// Every number an element's attribute gives enters here, and only clamped
// to its named limits: nothing the builder or the layout computes from it
// can leave the int range. False (value untouched) when the attribute is
// missing or is no whole integer. (A font "size" has a syntax of its own,
// read by ApplyFontSize into 1..7; a colour is six hex digits at most.)
enum class DocumentNumber { kImageSide, kListValue };

// `value` is written only when the attribute parses, so callers pass their current value as the
// fallback.
bool ReadDocumentNumber(const TiXmlElement* e, const char* attribute, DocumentNumber kind,
                        int& value) {
    int number;
    if (!ParseInteger(FindAttribute(e, attribute), number)) return false;
    switch (kind) {
    case DocumentNumber::kImageSide:
        // A negative size is as good as none: kNotGiven.
        value = number < 0 ? CHTMLImage::kNotGiven : std::min(number, kMaxImageSide);
        break;
    case DocumentNumber::kListValue:
        // Example: "2147483647" becomes kMaxListNumber and "-2147483647" becomes kMinListNumber.
        value = std::clamp(number, kMinListNumber, kMaxListNumber);
        break;
    }
    return true;
}

bool IsListElement(const char* name) {
    return EqualsIgnoreAsciiCase(name, "ul") || EqualsIgnoreAsciiCase(name, "ol");
}

// The highest item number a list will use: its li descendants count up
// from 1 ("value" sets the count); items of nested lists do not count.
int HighestItemNumber(const TiXmlElement* list) {
    // Mirrors ListItem's numbering: each li takes `next` (or its own value), and `next` then grows
    // by one, capped.
    int next = 1;
    int highest = 0;
    // One sibling cursor per depth; a null cursor means that depth is finished and is popped.
    std::vector<const TiXmlNode*> pending{list->FirstChild()};
    while (!pending.empty()) {
        const TiXmlNode* node = pending.back();
        if (!node) {
            pending.pop_back();
            continue;
        }
        // The cursor moves to the next sibling before the walk descends, so siblings are visited
        // after the subtree.
        pending.back() = node->NextSibling();
        const TiXmlElement* e = node->ToElement();
        // A nested ul or ol is skipped together with its whole subtree, because its children are
        // never pushed.
        if (!e || IsListElement(e->Value())) continue;
        if (EqualsIgnoreAsciiCase(e->Value(), "li")) {
            ReadDocumentNumber(e, "value", DocumentNumber::kListValue, next);
            highest = std::max(highest, next);
            next = std::min(next + 1, kMaxListNumber);
        }
        // The walk descends into li and other elements, so an li wrapped in `b` still counts.
        pending.push_back(e->FirstChild());
    }
    // Returns 0 when there is no item. Example: value='99' followed by one more li gives 99 and
    // 100, so the result is 100.
    return highest;
}

// Widens each byte unchanged, which is correct only for ASCII text such as digits.
std::wstring Ascii(const std::string& s) { return std::wstring(s.begin(), s.end()); }

}  // namespace

std::string ReplaceAll(const std::string& text, const std::string& what, const std::string& with) {
    // An empty pattern would match everywhere, so the text is returned unchanged.
    if (what.empty()) return text;
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    // The search resumes after the matched text in the source, so inserted text is never
    // rescanned: "aaa" with "a" replaced by "aa" gives "aaaaaa".
    for (size_t at; (at = text.find(what, from)) != std::string::npos; from = at + what.size()) {
        out.append(text, from, at - from);
        out += with;
    }
    out.append(text, from, std::string::npos);
    return out;
}

bool ParseColour(const char* value, Colour& colour) {
    // Only '#' followed by exactly six hex digits is accepted; "#F00" and "#FF00000" fail, and
    // `colour` is left untouched.
    if (!value || value[0] != '#' || std::strlen(value) != 7) return false;
    uint32_t rgb = 0;
    for (int i = 1; i <= 6; ++i) {
        const int digit = HexDigitValue(value[i]);
        if (digit < 0) return false;
        rgb = rgb << 4 | static_cast<uint32_t>(digit);
    }
    // Swaps the red and blue bytes into 0x00BBGGRR: "#123456" becomes 0x563412.
    colour = (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
    return true;
}

int ApplyFontSize(int sizeIndex, const char* value) {
    // No attribute means the size is ignored.
    if (!value) return 0;
    while (*value == ' ') ++value;
    int sign = 0;
    // A sign makes the number relative to the current index; without one the number replaces it.
    if (*value == '+' || *value == '-') sign = *value++ == '-' ? -1 : 1;
    int number = 0;
    for (; *value >= '0' && *value <= '9'; ++value)
        number = std::min(number * 10 + (*value - '0'), kMaxFontSizeNumber);
    // No digits, or a number that is 0, is ignored: "x", "0" and "+0" all return 0.
    if (number == 0) return 0;
    // Example: index 3 with "-5" gives -2, clamped to 1; "9" gives 7.
    const int result = sign == 0 ? number : sizeIndex + sign * number;
    return std::clamp(result, 1, 7);
}

int FontHeightForSize(int baseHeight, int sizeIndex) {
    // Rounds away from zero and keeps the sign convention of FontDesc::height. Example: base -12
    // at size 1 gives -7.2, then -7.7, cut to -7.
    const double product = baseHeight * kSizeFactors[std::clamp(sizeIndex, 1, 7) - 1];
    // Example: 11 at size 5 gives 16.5, then 17.0, so 17; 8 at size 1 gives 4.8, rounded to 5 and
    // raised to 7.
    if (product >= 0) return std::max(static_cast<int>(product + 0.5), kMinFontHeight);
    return std::min(static_cast<int>(product - 0.5), -kMinFontHeight);
}

std::wstring DecodeDocumentText(const char* text, size_t length) {
    // Bytes that are not UTF-8 are left out; a NUL stays a character.
    std::wstring out = Utf8ToUtf16(text, length, Utf8Invalid::kDrop);
    // Applied after decoding, so the space stays inside its word rather than splitting it.
    std::replace(out.begin(), out.end(), wchar_t(0xA0), L' ');  // a non-breaking space shows as a space
    return out;
}

// One record per open element while the document is built.
struct HTMLDocument::Style {
    // The fields are copied from the parent style when an element opens; only breakAtEnd and
    // itemGroup are reset for each new element.
    int align = kAlignLeft;
    Colour textColour = kDefaultTextColour;
    FontDesc font;
    // Relative font sizes apply to this index, but the height is always computed from the base
    // font height.
    int sizeIndex = kDefaultSizeIndex;
    // Points into the document's fonts_, whose entries are held by unique_ptr, so the pointer
    // survives later insertions until Clear. It is never null while building, because Build sets
    // the base entry.
    const FontEntry* fontEntry = nullptr;
    std::string linkUrl;  // empty: no link
    std::string linkTarget;
    int listKind = 0;  // 0 unordered, 1 ordered
    int listLevel = 0;
    // The number for the next li of the current list. PopStyle copies it back to the parent at the
    // same list level, so the count runs on across inner elements.
    int nextNumber = 1;
    // Computed once per list from its highest item number and reused by every marker in that list.
    int markerWidth = 0;
    // When set, PopStyle emits a soft break as the element closes.
    bool breakAtEnd = false;
    int itemGroup = kNoFloatGroup;  // list level whose item ends with this element
};

// Walks the element tree with an explicit stack, so that deep nesting in an
// answer cannot exhaust the thread's stack.
class HTMLDocument::Builder {
public:
    explicit Builder(HTMLDocument& doc) : doc_(doc) {}

    // The base style sits at the bottom of styles_ and is never popped: the body's frame has no
    // style of its own, so popping the last frame skips PopStyle.
    void Run(const TiXmlElement* body, const Style& base) {
        styles_.push_back(base);
        struct Frame {
            const TiXmlNode* next;
        };
        std::vector<Frame> frames{{body->FirstChild()}};
        while (!frames.empty()) {
            const TiXmlNode* node = frames.back().next;
            if (!node) {
                frames.pop_back();
                if (!frames.empty()) PopStyle();
                continue;
            }
            // The cursor moves to the next sibling before the walk descends, so the sibling
            // resumes after this subtree.
            frames.back().next = node->NextSibling();
            if (const TiXmlElement* e = node->ToElement()) {
                // A child starts from a copy of its parent's style. breakAtEnd and itemGroup
                // belong only to the element that set them, so they are reset.
                styles_.push_back(styles_.back());
                styles_.back().breakAtEnd = false;
                styles_.back().itemGroup = kNoFloatGroup;
                // The handler edits the style before the children are queued, so the element's
                // content is shown with it.
                HandleElement(e);
                frames.push_back(Frame{e->FirstChild()});
            } else if (const TiXmlText* t = node->ToText()) {
                // White space alone between two tags comes as a text node
                // too, and collapses by the same rules as any other.
                const TIXML_STRING& value = t->ValueTStr();
                // Comments and other nodes that are neither elements nor text add nothing.
                HandleText(value.c_str(), value.length());
            }
        }
    }

private:
    Style& Top() { return styles_.back(); }

    void PopStyle() {
        // The style is moved out before the pop, so that Top() then names the parent.
        Style popped = std::move(styles_.back());
        styles_.pop_back();
        // An li emits the end-of-item anchor for its list level when it closes.
        if (popped.itemGroup != kNoFloatGroup) {
            auto end = std::make_unique<CHTMLEndAnchorExpansion>();
            end->listLevel = popped.itemGroup;
            end->align = popped.align;
            doc_.AddElement(std::move(end));
        }
        // The break takes the alignment of the closing element, not of its parent.
        if (popped.breakAtEnd) AddBreak(popped, true, 0);
        // Lets numbering run on across wrappers: in `<ol><li>a</li><b><li>b</li></b>` the `b`
        // closes with nextNumber 3, and that value is copied back to the list. A nested list
        // differs in level and leaves the outer count alone.
        if (Top().listLevel == popped.listLevel) Top().nextNumber = popped.nextNumber;
    }

    void RefreshFont() {
        // When the font cannot be made, the description still changes but the previous entry
        // stays, so the text keeps the old font; a later lookup retries.
        if (const FontEntry* entry = doc_.FindOrCreateFont(Top().font)) Top().fontEntry = entry;
    }

    // Acts on an element by its name (ignoring case); any other element is
    // transparent: its content shows with the style it inherits.
    void HandleElement(const TiXmlElement* e);

    using Handler = void (Builder::*)(const TiXmlElement* e, Style& s);
    struct ElementHandler {
        const char* name;
        Handler handle;
    };
    // Searched in order; the first name that matches, ignoring case, is used.
    static const ElementHandler kElementHandlers[];

    void Paragraph(const TiXmlElement* e, Style& s) {
        if (const char* align = FindAttribute(e, "align")) {
            if (EqualsIgnoreAsciiCase(align, "left")) s.align = kAlignLeft;
            else if (EqualsIgnoreAsciiCase(align, "center")) s.align = kAlignCentre;
            else if (EqualsIgnoreAsciiCase(align, "right")) s.align = kAlignRight;
        }
        // A soft break ends the current line, and a hard break one ascent high opens the
        // paragraph; breakAtEnd adds a soft break at `</p>`.
        AddBreak(s, true, 0);
        AddBreak(s, false, s.fontEntry->ascent);
        s.breakAtEnd = true;
    }

    void LineBreak(const TiXmlElement*, Style& s) { AddBreak(s, false, s.fontEntry->ascent); }

    void Centre(const TiXmlElement*, Style& s) { s.align = kAlignCentre; }

    void Bold(const TiXmlElement*, Style& s) {
        s.font.weight = kBoldWeight;
        RefreshFont();
    }

    // Italic, underline or strike-out.
    template <bool FontDesc::*Flag>
    void FontFlag(const TiXmlElement*, Style& s) {
        s.font.*Flag = true;
        RefreshFont();
    }

    // A link only with "href"; an anchor without one changes nothing.
    void Anchor(const TiXmlElement* e, Style& s) {
        const char* href = FindAttribute(e, "href");
        if (!href) return;
        // Uses the document's link colour: the body's `link` attribute, or the default.
        s.textColour = doc_.linkColour_;
        s.linkUrl = href;
        const char* target = FindAttribute(e, "target");
        s.linkTarget = target ? target : "";
        s.font.underline = true;
        RefreshFont();
    }

    void List(const TiXmlElement* e, Style& s) {
        s.listKind = EqualsIgnoreAsciiCase(e->Value(), "ol") ? kOrderedList : 0;
        s.listLevel++;
        // Each list counts from 1; the outer count is kept in the parent's style.
        s.nextNumber = 1;
        // Measured with the font in force at the list element, before its items can change it.
        s.markerWidth = MarkerWidth(e, s);
        s.breakAtEnd = true;
    }

    void ListItem(const TiXmlElement* e, Style& s) {
        // A valid `value` replaces the count before the marker is made; an invalid or missing one
        // leaves it as it is.
        ReadDocumentNumber(e, "value", DocumentNumber::kListValue, s.nextNumber);
        AddBreak(s, true, 0);
        // Items are spaced by a third of the ascent, less than the full ascent a paragraph gets.
        AddBreak(s, false, s.fontEntry->ascent / 3);
        AddMarker(s);
        // Tags this li's style so that PopStyle emits the end-of-item anchor.
        s.itemGroup = s.listLevel;
        // The next sibling receives this count through PopStyle; the cap keeps it at nine digits.
        s.nextNumber = std::min(s.nextNumber + 1, kMaxListNumber);
    }

    void FontAttributes(const TiXmlElement* e, Style& s) {
        bool changed = false;
        const int size = ApplyFontSize(s.sizeIndex, FindAttribute(e, "size"));
        if (size != 0) {
            s.sizeIndex = size;
            // Computed from the base font height and not the current one: size '-1' inside size
            // '5' gives index 4 at the base height.
            s.font.height = FontHeightForSize(doc_.baseFontHeight_, size);
            changed = true;
        }
        Colour colour;
        if (ParseColour(FindAttribute(e, "color"), colour)) s.textColour = colour;
        if (const char* faces = FindAttribute(e, "face")) {
            const std::string list = faces;
            size_t from = 0;
            // `<=` lets the text after the last comma, even an empty one, be tried; `from` then
            // passes the size and the loop ends.
            while (from <= list.size()) {
                size_t comma = list.find(',', from);
                if (comma == std::string::npos) comma = list.size();
                size_t begin = from, end = comma;
                while (begin < end && list[begin] == ' ') ++begin;
                while (end > begin && list[end - 1] == ' ') --end;
                // Decoded like document text and cut to kMaxFaceLength units.
                std::wstring face = DecodeDocumentText(list.data() + begin, end - begin);
                if (face.size() > kMaxFaceLength) face.resize(kMaxFaceLength);
                // The first installed family wins, and empty entries are skipped. Example: " Nope
                // , Arial ,Verdana" tries "Nope", then takes "Arial".
                if (!face.empty() && doc_.measurer_.HasFontFamily(face)) {
                    s.font.face = face;
                    // A chosen face resets the character set to the default.
                    s.font.charSet = kDefaultCharSet;
                    changed = true;
                    break;
                }
                from = comma + 1;
            }
        }
        // One refresh covers both size and face; a colour alone needs no new font.
        if (changed) RefreshFont();
    }

    void Image(const TiXmlElement* e, Style& s) {
        const char* src = FindAttribute(e, "src");
        // An img without src adds no element and requests nothing.
        if (!src) return;
        auto image = std::make_unique<CHTMLImage>();
        // A missing or invalid size keeps the image's kNotGiven.
        ReadDocumentNumber(e, "width", DocumentNumber::kImageSide, image->givenWidth);
        ReadDocumentNumber(e, "height", DocumentNumber::kImageSide, image->givenHeight);
        if (const char* align = FindAttribute(e, "align")) {
            // The keyword sets either a vertical alignment or a float side, never both; unknown
            // keywords are ignored.
            if (EqualsIgnoreAsciiCase(align, "top")) image->verticalAlign = kAlignTop;
            else if (EqualsIgnoreAsciiCase(align, "middle")) image->verticalAlign = kAlignMiddle;
            else if (EqualsIgnoreAsciiCase(align, "bottom")) image->verticalAlign = kAlignBaseline;
            else if (EqualsIgnoreAsciiCase(align, "left")) image->floatSide = kFloatLeft;
            else if (EqualsIgnoreAsciiCase(align, "right")) image->floatSide = kFloatRight;
        }
        image->source = src;
        // A size that was not given counts as 0 until SetImage supplies a bitmap.
        image->width = std::max(image->givenWidth, 0);
        image->height = std::max(image->givenHeight, 0);
        image->ascent = image->height;
        // A floating image reserves its margin inside its width: 40 wide becomes 45 in the tests.
        if (image->floatSide != kFloatNone) image->width += kFloatMargin;
        image->align = s.align;
        image->linkUrl = s.linkUrl;
        image->linkTarget = s.linkTarget;
        doc_.AddElement(std::move(image));
        // Requested after the element is added, once for every img, so a repeated source is
        // requested again.
        if (doc_.images_) doc_.images_->RequestImage(src);
    }

    int MarkerWidth(const TiXmlElement* list, const Style& s) {
        FontId font = s.fontEntry->id;
        // An unordered list reserves the width of its "- " marker.
        if (s.listKind != kOrderedList) return doc_.measurer_.Measure(font, L"- ").width;
        const int highest = HighestItemNumber(list);
        int digits = 1;
        // Digit count of the highest number; 0 or a negative number counts as one digit. Example:
        // 12 gives 2.
        for (int n = highest; n >= 10; n /= 10) ++digits;
        wchar_t widest = L'0';
        int widestWidth = -1;
        // Picks the widest digit; among equal widths the first one is kept, since the comparison
        // is strict.
        for (wchar_t d = L'0'; d <= L'9'; ++d) {
            const int w = doc_.measurer_.Measure(font, std::wstring(1, d)).width;
            if (w > widestWidth) {
                widestWidth = w;
                widest = d;
            }
        }
        // Reserves room for the widest number of that length: with '4' at 8 px, "44. " measures 28
        // in the tests.
        return doc_.measurer_.Measure(font, std::wstring(digits, widest) + L". ").width;
    }

    void AddMarker(const Style& s) {
        auto marker = std::make_unique<CHTMLListItemSymbol>();
        // Markers float left, so the item text flows beside them.
        marker->floatSide = kFloatLeft;
        marker->width = s.markerWidth;
        marker->ascent = s.fontEntry->ascent;
        marker->descent = s.fontEntry->descent;
        marker->height = marker->ascent + marker->descent;
        marker->listLevel = s.listLevel;
        marker->ordered = s.listKind == kOrderedList;
        marker->number = s.nextNumber;
        marker->font = s.fontEntry->id;
        marker->colour = s.textColour;
        marker->align = s.align;
        // The text shows the item's own number, so it may be narrower than the width reserved for
        // the list.
        marker->markerText = marker->ordered ? Ascii(std::to_string(s.nextNumber) + ". ") : L"- ";
        if (marker->markerText.size() > kMaxMarkerLength) marker->markerText.resize(kMaxMarkerLength);
        TextExtent extent = doc_.measurer_.Measure(marker->font, marker->markerText);
        marker->markerTextWidth = extent.width;
        marker->markerAdvances = std::move(extent.advances);
        doc_.AddElement(std::move(marker));
    }

    void AddBreak(const Style& s, bool soft, int height) {
        auto br = std::make_unique<CHTMLLineBreak>();
        br->soft = soft;
        br->height = height;
        // Ascent equals height, so all of a break's room lies above the baseline.
        br->ascent = height;
        br->align = s.align;
        doc_.AddElement(std::move(br));
    }

    void AddText(std::wstring text, bool isSpace) {
        const Style& s = Top();
        auto t = std::make_unique<CHTMLText>();
        t->isSpace = isSpace;
        t->font = s.fontEntry->id;
        t->ascent = s.fontEntry->ascent;
        t->descent = s.fontEntry->descent;
        t->colour = s.textColour;
        t->align = s.align;
        t->linkUrl = s.linkUrl;
        t->linkTarget = s.linkTarget;
        TextExtent extent = doc_.measurer_.Measure(t->font, text);
        t->width = extent.width;
        t->advances = std::move(extent.advances);
        t->height = t->ascent + t->descent;
        // When the measured text is taller than the font metrics, the ascent grows and the descent
        // is kept.
        if (extent.height > t->height) {
            t->ascent = extent.height - t->descent;
            t->height = extent.height;
        }
        t->text = std::move(text);
        doc_.AddElement(std::move(t));
    }

    // Splits raw bytes into words and single spaces; bytes are decoded one word at a time.
    void HandleText(const char* text, size_t length) {
        size_t i = 0;
        while (i < length) {
            if (IsWhiteSpace(text[i])) {
                // atSpace_ reflects the last element added, so white space at the start, after a
                // space or after a break adds nothing, even across text nodes.
                if (!doc_.atSpace_) AddText(L" ", true);
                ++i;
                continue;
            }
            const size_t start = i;
            // A word runs up to and including a word-end character, or up to a split character.
            // Example: "x/" gives "x", then "/".
            while (i < length) {
                const char c = text[i];
                if (IsWordEnd(c)) {
                    ++i;
                    break;
                }
                // A split character at the start of a word stays in it, which gives "/or".
                if (IsSplit(c) && i != start) break;
                ++i;
            }
            AddText(DecodeDocumentText(text + start, i - start), false);
            if (i < length && IsWhiteSpace(text[i])) {
                // The first white-space byte after a word becomes a space; any further white space
                // reaches the first branch and is dropped, because atSpace_ is now true.
                AddText(L" ", true);
                ++i;
            }
        }
    }

    HTMLDocument& doc_;
    std::vector<Style> styles_;
};

// Names are written in lower case and compared ignoring case; an element not listed here only
// passes its style on.
const HTMLDocument::Builder::ElementHandler HTMLDocument::Builder::kElementHandlers[] = {
    {"p", &Builder::Paragraph},
    {"br", &Builder::LineBreak},
    {"font", &Builder::FontAttributes},
    {"center", &Builder::Centre},
    {"b", &Builder::Bold},
    {"strong", &Builder::Bold},
    {"i", &Builder::FontFlag<&FontDesc::italic>},
    {"em", &Builder::FontFlag<&FontDesc::italic>},
    {"u", &Builder::FontFlag<&FontDesc::underline>},
    {"s", &Builder::FontFlag<&FontDesc::strikeOut>},
    {"img", &Builder::Image},
    {"a", &Builder::Anchor},
    {"ul", &Builder::List},
    {"ol", &Builder::List},
    {"li", &Builder::ListItem},
};

void HTMLDocument::Builder::HandleElement(const TiXmlElement* e) {
    for (const ElementHandler& handler : kElementHandlers) {
        if (EqualsIgnoreAsciiCase(e->Value(), handler.name)) {
            (this->*handler.handle)(e, Top());
            return;
        }
    }
}

HTMLDocument::HTMLDocument(ITextMeasurer& measurer, IElementHost* host)
    : measurer_(measurer), host_(host) {}

HTMLDocument::~HTMLDocument() {
    // The image manager is not told: it may already be gone with its owner.
    elements_.clear();
    // Only owned entries are released; the base font entry is not owned.
    for (auto& f : fonts_)
        if (f->owned) measurer_.ReleaseFont(f->id);
}

void HTMLDocument::Clear() {
    background_ = kDefaultBackground;
    textColour_ = kDefaultTextColour;
    linkColour_ = kDefaultLinkColour;
    elements_.clear();
    for (auto& f : fonts_)
        if (f->owned) measurer_.ReleaseFont(f->id);
    fonts_.clear();
    // Build calls Clear first, so a requester sees one cancel for each build.
    if (images_) images_->CancelImageLoading();
}

const HTMLDocument::FontEntry* HTMLDocument::FindOrCreateFont(const FontDesc& desc) {
    // Equal descriptions share one font: two `b` elements make one bold font.
    for (auto& f : fonts_)
        if (f->desc == desc) return f.get();
    FontId id = measurer_.MakeFont(desc);
    // A failed font is not cached, so the same description is tried again later.
    if (!id) return nullptr;
    const FontMetrics m = measurer_.Metrics(id);
    // The descent is stored one pixel larger than the text-metric value.
    fonts_.push_back(std::make_unique<FontEntry>(FontEntry{desc, id, m.ascent, m.descent + 1, true}));
    return fonts_.back().get();
}

void HTMLDocument::AddElement(std::unique_ptr<CFlowElement> element) {
    // HTML elements get the host that receives their link clicks and mouse-overs.
    if (auto* html = dynamic_cast<CHTMLElement*>(element.get())) html->control = host_;
    switch (element->Kind()) {
    case kKindText:
        atSpace_ = static_cast<CHTMLText*>(element.get())->text == L" ";
        break;
    case kKindLineBreak: atSpace_ = true; break;
    // An end-of-item anchor leaves atSpace_ as it was, so white space after `</li>` still
    // collapses against what came before.
    case kKindEndOfItem: break;
    default: atSpace_ = false; break;
    }
    // Each element points to the next in document order; the pointers stay valid because the
    // elements are held by unique_ptr.
    if (!elements_.empty()) elements_.back()->next = element.get();
    elements_.push_back(std::move(element));
}

bool HTMLDocument::Build(const TiXmlElement* html) {
    Clear();
    // The name is compared ignoring case; on failure the document stays cleared.
    if (!html || !EqualsIgnoreAsciiCase(html->Value(), "html")) return false;
    const TiXmlElement* body = html->FirstChildElement();
    while (body && !EqualsIgnoreAsciiCase(body->Value(), "body")) body = body->NextSiblingElement();
    if (!body) return false;

    // Starting as if after a space drops white space at the start of the body.
    atSpace_ = true;
    building_ = true;
    Colour colour;
    // An invalid colour attribute keeps the default that Clear restored.
    if (ParseColour(FindAttribute(body, "bgcolor"), colour)) background_ = colour;
    if (ParseColour(FindAttribute(body, "text"), colour)) textColour_ = colour;
    if (ParseColour(FindAttribute(body, "link"), colour)) linkColour_ = colour;

    const BaseFont base = measurer_.DefaultFont();
    const FontMetrics m = measurer_.Metrics(base.id);
    // The base font entry is unowned and comes first in fonts_, so FindOrCreateFont returns it for
    // the base description.
    fonts_.push_back(std::make_unique<FontEntry>(FontEntry{base.desc, base.id, m.ascent, m.descent + 1, false}));
    // Every `font size` height is computed from this value.
    baseFontHeight_ = base.desc.height;
    defaultFace_ = base.desc.face;

    Style style;
    style.textColour = textColour_;
    style.font = base.desc;
    style.fontEntry = fonts_.back().get();

    Builder(*this).Run(body, style);
    building_ = false;
    return true;
}

// Matches sources byte for byte, so "A.GIF" does not match "a.gif". Every matching image gets the
// bitmap; the result is false when none matched.
bool HTMLDocument::SetImage(const std::string& url, ImageId image, int naturalWidth,
                             int naturalHeight) {
    bool taken = false;
    for (auto& e : elements_) {
        if (e->Kind() != kKindImage) continue;
        auto* img = static_cast<CHTMLImage*>(e.get());
        if (img->source != url) continue;
        img->SetBitmap(image, naturalWidth, naturalHeight);
        taken = true;
    }
    return taken;
}

}  // namespace vedoziro
