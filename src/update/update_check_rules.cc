/*
 * Builds the query of the update request and the file name for a saved answer, decides when an
 * automatic check is due, and decides whether one version is newer than another. IsNewerVersion
 * first checks the candidate with IsDottedVersion. VersionParts then splits both strings into
 * digit strings without leading zeros, and CompareNumbers orders each pair by length and then by
 * text. None of these functions keeps state between calls.
 */
#include "update/update_check_rules.h"

#include <algorithm>
#include <vector>

#include "frame/url_escape.h"

std::string UpdateCheckQuery(const std::string& componentName, const std::string& componentVersion,
                             const std::string& installerParams) {
    return "comp=" + EscapeURLComponent(componentName) + "&compversion=" + EscapeURLComponent(componentVersion) +
           "&inparams=" + EscapeURLComponent(installerParams);
}

namespace {

std::wstring FileNamePart(std::wstring part) {
    for (wchar_t& c : part) {
        switch (c) {
            // Each listed character becomes "_", and all other characters stay as they are; for
            // example "a/b*c" becomes "a_b_c".
            case L'\\': case L'/': case L'%': case L'?': case L'*': case L'#': case L'$': case L'"':
                c = L'_';
                break;
            default:
                break;
        }
    }
    return part;
}

}  // namespace

std::wstring SavedAnswerFileName(const std::wstring& productId, const std::wstring& productVersion,
                                 const std::wstring& productEdition, const std::wstring& componentName,
                                 const std::wstring& componentVersion) {
    return L"velinet_updateinfo-" + FileNamePart(productId) + L"-" + FileNamePart(productVersion) + L"-" +
           FileNamePart(productEdition) + L"-" + FileNamePart(componentName) + L"-" +
           FileNamePart(componentVersion) + L".xml";
}

bool IsCheckDueAt(uint32_t storedCheckTime, int64_t now, uint32_t intervalSeconds) {
    // This is the value read when nothing is stored, so a check is always due before the first one
    // is recorded.
    if (storedCheckTime == kNoCheckTime) return true;
    // The stored value is the time truncated to 32 bits; read unsigned, it
    // stays right past 2038 (a signed reading would put those times in 1901
    // and make every start check again).
    return now - static_cast<int64_t>(storedCheckTime) >= static_cast<int64_t>(intervalSeconds);
}

namespace {

// The parts of a dotted decimal prefix, without leading zeros.
std::vector<std::string> VersionParts(const std::string& version) {
    std::vector<std::string> parts(1);
    for (char c : version) {
        if (c >= '0' && c <= '9') {
            // A zero is dropped while the part is still empty, so "007" keeps "7" and "0" keeps
            // "". An empty part compares equal to a missing one, so "1.0" gives {"1",""} and
            // equals "1".
            if (!(parts.back().empty() && c == '0')) parts.back() += c;
        } else if (c == '.') {
            parts.emplace_back();
        } else {
            // Reading stops at the first character that is neither a digit nor a dot, so "2.1b"
            // gives {"2","1"} and "b2" gives {""}.
            break;
        }
    }
    return parts;
}

// Digit strings without leading zeros, compared as numbers.
int CompareNumbers(const std::string& a, const std::string& b) {
    // With no leading zeros, a longer digit string is the larger number: "10" against "9" is 2
    // against 1 characters, so the result is 1. An empty part is 0 and is shorter than any other
    // part.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

bool IsDottedVersion(const std::string& version) {
    bool digitSeen = false;
    for (char c : version) {
        if (c >= '0' && c <= '9') {
            digitSeen = true;
        } else if (c == '.' && digitSeen) {
            digitSeen = false;
        } else {
            return false;
        }
    }
    return digitSeen;
}

bool IsNewerVersion(const std::string& candidate, const std::string& installed) {
    if (!IsDottedVersion(candidate)) return false;
    const std::vector<std::string> a = VersionParts(candidate), b = VersionParts(installed);
    // The loop runs to the longer part list and fills the shorter one with "". For example, 1.2.1
    // against 1.2 compares "1" with "" at the third step, so the result is newer.
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const int order = CompareNumbers(i < a.size() ? a[i] : "", i < b.size() ? b[i] : "");
        if (order != 0) return order > 0;
    }
    // Equal versions, such as "1.0" and "1", are not newer.
    return false;
}
