// The one door for XML text that comes from outside the library: news
// replies, update-info documents, the saved answer file and the preview
// tool's input. Nothing else hands text to TinyXML's parser.
//
// Before the parser sees the text, the door
//  - refuses a text longer than kMaxOutsideXmlBytes;
//  - repairs its UTF-8 (each invalid or truncated sequence becomes U+FFFD),
//    so no lead byte can claim bytes past the end;
//  - refuses a document nested deeper than kMaxOutsideXmlDepth, found by a
//    linear scan without recursion;
//  - replaces every "&nbsp;" by "&#160;" (XML knows no HTML entities);
//  - switches white-space condensing off, so the spaces between inline
//    elements reach the document builder as text.
// Platform-free: no <windows.h>.
#pragma once

#include <cstddef>

class TiXmlDocument;

// A news reply or an update description is a few KiB; reading loops that
// fill a buffer from the network stop at the same limit.
constexpr std::size_t kMaxOutsideXmlBytes = 1024 * 1024;
// Real messages nest a dozen levels; TinyXML parses recursively.
constexpr int kMaxOutsideXmlDepth = 256;

enum class OutsideXmlResult {
    kParsed,      // the document holds the parsed tree
    kTooLarge,    // refused before parsing
    kTooDeep,     // refused before parsing
    kUnparsable,  // TinyXML reported an error
};

// Parses `length` bytes at `text` (need not be NUL-terminated) into
// `document`. Anything but kParsed leaves the document empty and is to be
// treated as an unparsable answer.
OutsideXmlResult ParseOutsideXml(const char* text, std::size_t length, TiXmlDocument& document);
