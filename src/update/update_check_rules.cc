#include "update/update_check_rules.h"

#include "frame/url_escape.h"

std::string UpdateCheckQuery(const std::string& componentName, const std::string& componentVersion,
                             const std::string& installerParams) {
    return "comp=" + EscapeURLComponent(componentName) + "&compversion=" + EscapeURLComponent(componentVersion) +
           "&inparams=" + EscapeURLComponent(installerParams);
}

bool IsCheckDueAt(uint32_t storedCheckTime, int64_t now, uint32_t intervalSeconds) {
    if (storedCheckTime == kNoCheckTime) return true;
    // The stored value is the time truncated to 32 bits; read unsigned, it
    // stays right past 2038 (a signed reading would put those times in 1901
    // and make every start check again).
    return now - static_cast<int64_t>(storedCheckTime) >= static_cast<int64_t>(intervalSeconds);
}
