/*
 * Percent-encodes a string byte by byte in one pass: unreserved bytes are copied and all others
 * become "%XY". For example, "a b" becomes "a%20b".
 */
#include "frame/url_escape.h"

namespace {

bool IsUnreserved(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '-': case '_': case '.': case '!': case '~':
        case '*': case '\'': case '(': case ')':
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string EscapeURLComponent(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c)) {
            out += ch;
        } else {
            out += '%';
            // The high nibble comes first: 0xE4 gives 'E' and then '4'.
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}
