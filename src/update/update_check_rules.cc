#include "update/update_check_rules.h"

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
    if (storedCheckTime == kNoCheckTime) return true;
    // The stored value is the time truncated to 32 bits; read unsigned, it
    // stays right past 2038 (a signed reading would put those times in 1901
    // and make every start check again).
    return now - static_cast<int64_t>(storedCheckTime) >= static_cast<int64_t>(intervalSeconds);
}
