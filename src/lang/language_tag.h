// Language codes such as "en-us", "de" or "x-priv-sub", split into parts.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class LanguageTag {
public:
    LanguageTag();  // the empty code: one empty part
    explicit LanguageTag(const std::wstring& text);

    const std::wstring& Text() const { return text_; }
    size_t PartCount() const { return parts_.size(); }
    const std::wstring& Part(size_t i) const { return parts_[i]; }
    const std::vector<std::wstring>& Parts() const { return parts_; }

private:
    std::wstring text_;
    std::vector<std::wstring> parts_;
};

// Number of leading parts that are equal (case-sensitive) in both tags.
size_t TagMatchScore(const LanguageTag& a, const LanguageTag& b);
