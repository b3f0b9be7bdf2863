// The one door for XML text that comes from outside the library: news
// replies, update-info documents, the saved answer file and the preview
// tool's input. Nothing else hands text to TinyXML's parser.
//
// Before the parser sees the text, the door
//  - refuses a text longer than kMaxOutsideXmlBytes;
//  - repairs its UTF-8: each invalid or truncated sequence (and each NUL
//    byte, which would end the parser's text early) becomes U+FFFD, so no
//    lead byte can claim bytes past the end; TinyXML then reads the text as
//    UTF-8, whatever a byte-order mark or an encoding declaration says, so
//    that character references above 127 become UTF-8 too;
//  - refuses a document nested deeper than kMaxOutsideXmlDepth, found by a
//    linear scan without recursion that reads tags the way TinyXML does;
//  - replaces every "&nbsp;" by "&#160;" (XML knows no HTML entities);
//  - switches white-space condensing off, so that white space reaches the
//    reader of the tree as text, also where it stands alone between two
//    tags (our TinyXML keeps such text nodes; the document builder
//    collapses white space by its own rules).
// The text itself is not otherwise changed.
// Platform-free: no <windows.h>.
#pragma once

#include <cstddef>
#include <string>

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

// The steps of the door, for its tests.

// `length` bytes as valid UTF-8: every maximal invalid subsequence (an
// unexpected continuation byte, a truncated, overlong or surrogate
// sequence, a code point above U+10FFFF) and every NUL byte becomes U+FFFD.
std::string RepairOutsideUtf8(const char* text, std::size_t length);

// The deepest element nesting TinyXML reaches when it parses `text` (valid
// UTF-8 without NUL bytes, read as UTF-8); the scan stops as soon as it
// passes `stopAbove`.
int OutsideXmlNestingDepth(const std::string& text, int stopAbove);
