/*
 * Decides whether a link address may be passed on. An address containing any control byte is
 * rejected. Otherwise only http, https and mailto addresses with at least one character after the
 * scheme are accepted, and the scheme is compared ignoring ASCII case.
 */
#include "vedoziro/link_filter.h"

namespace vedoziro {

namespace {
bool StartsWithIgnoreCase(const std::string& text, const char* prefix) {
    size_t i = 0;
    for (; prefix[i]; ++i) {
        if (i >= text.size()) return false;
        char c = text[i];
        // Only the text is folded to lower case, so every prefix must be written in lower case.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}
}  // namespace

bool IsWebAddress(const std::string& url) {
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7F) return false;  // no control characters in a command argument
    return (StartsWithIgnoreCase(url, "http://") && url.size() > 7) ||
           (StartsWithIgnoreCase(url, "https://") && url.size() > 8) ||
           (StartsWithIgnoreCase(url, "mailto:") && url.size() > 7);
}

}  // namespace vedoziro
