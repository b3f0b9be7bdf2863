#include "frame/text_rules.h"

#include <string_view>

namespace {
template <typename S>
bool IsWebAddressT(const S& address) {
    // The address becomes a shell argument.
    const std::basic_string_view<typename S::value_type> text(address);
    if (HasAsciiControl(text)) return false;
    if (StartsWithIgnoreAsciiCase(text, std::string_view("mailto:"))) return address.size() > 7;
    // A host must follow the scheme; "http:///path" or "http:\\host" do not count.
    for (const std::string_view prefix : {"http://", "https://"}) {
        if (StartsWithIgnoreAsciiCase(text, prefix)) {
            const size_t n = prefix.size();
            return address.size() > n && address[n] != '/' && address[n] != '\\';
        }
    }
    return false;
}
}  // namespace

bool IsWebAddress(const std::wstring& address) { return IsWebAddressT(address); }
bool IsWebAddress(const std::string& address) { return IsWebAddressT(address); }
