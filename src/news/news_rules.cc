/*
 * Pure rules behind a news check: the check's query string, the stored show delay clamped to a day
 * count, whether the minimum time between shows has passed, and the channel name placed into the
 * top line.
 */
#include "news/news_rules.h"

#include <cstdio>

#include "frame/link_target_rules.h"

std::string NewsQuery(const std::string& channel, int32_t lastMsg) {
    std::string number;
    if (lastMsg != -1) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", static_cast<int>(lastMsg));
        number = text;
    }
    return "channel=" + EscapeURLComponent(channel) + "&lastmsg=" + EscapeURLComponent(number);
}

int32_t ShowDelayDays(int32_t stored, int32_t defaultDays) {
    // Stored -1 means no value, so the default applies; with default 4, stored -1 gives 4, 0 gives
    // 1 and 100 gives 60.
    int32_t days = stored == -1 ? defaultDays : stored;
    if (days < kMinShowDelayDays) days = kMinShowDelayDays;
    if (days > kMaxShowDelayDays) days = kMaxShowDelayDays;
    return days;
}

bool MinTimeBetweenShowsExpired(int64_t now, int32_t lastShow, int32_t minimumSeconds) {
    if (minimumSeconds == -1) return true;
    if (lastShow == -1) return true;
    return now - int64_t{lastShow} >= int64_t{minimumSeconds};
}

std::wstring ReplaceChannelName(const std::wstring& top, const std::wstring& name) {
    static const wchar_t kPlaceholder[] = L"%CHANNELNAME%";
    std::wstring text = top;
    const size_t at = text.find(kPlaceholder);
    // The array size minus its terminator is the placeholder's 13 characters, so exactly the first
    // occurrence is replaced.
    if (at != std::wstring::npos) text.replace(at, sizeof kPlaceholder / sizeof kPlaceholder[0] - 1, name);
    return text;
}
