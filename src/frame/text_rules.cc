#include "frame/text_rules.h"

#include <type_traits>

namespace {
template <typename S>
bool HasPrefixIgnoreCase(const S& text, const char* prefix) {
    size_t i = 0;
    for (; prefix[i]; ++i) {
        if (i >= text.size()) return false;
        if (AsciiLower(text[i]) != static_cast<typename S::value_type>(prefix[i])) return false;
    }
    return true;
}

template <typename S>
bool IsWebAddressT(const S& address) {
    // The address becomes a shell argument: a line break or other control
    // character could smuggle something else in behind the address.
    for (auto c : address) {
        const auto unit = static_cast<std::make_unsigned_t<typename S::value_type>>(c);
        if (unit < 0x20 || unit == 0x7F) return false;
    }
    if (HasPrefixIgnoreCase(address, "mailto:")) return address.size() > 7;
    // A host must follow the scheme; "http:///path" or "http:\\host" do not count.
    for (const char* prefix : {"http://", "https://"}) {
        if (HasPrefixIgnoreCase(address, prefix)) {
            size_t n = std::char_traits<char>::length(prefix);
            return address.size() > n && address[n] != '/' && address[n] != '\\';
        }
    }
    return false;
}
}  // namespace

bool IsWebAddress(const std::wstring& address) { return IsWebAddressT(address); }
bool IsWebAddress(const std::string& address) { return IsWebAddressT(address); }
