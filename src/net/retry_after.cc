#include "net/retry_after.h"

#include <algorithm>
#include <vector>

#include "frame/text_rules.h"

namespace {

// Digits only, at most this many: a longer number in a date is no date,
// and a longer delay is far beyond the cap anyway.
constexpr size_t kMaxNumberDigits = 12;

bool IsDigitText(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

int64_t NumberOf(const std::string& digits) {
    int64_t value = 0;
    for (size_t i = 0; i < digits.size() && i < kMaxNumberDigits; ++i) value = value * 10 + (digits[i] - '0');
    return value;
}

int MonthOf(const std::string& token) {
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    if (token.size() != 3) return 0;
    for (int i = 0; i < 12; ++i) {
        if (EqualsIgnoreAsciiCase(token, kMonths[i])) return i + 1;
    }
    return 0;
}

bool IsWeekday(const std::string& token) {
    static const char* const kDays[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun",
                                        "monday", "tuesday", "wednesday", "thursday",
                                        "friday", "saturday", "sunday"};
    for (const char* day : kDays) {
        if (EqualsIgnoreAsciiCase(token, day)) return true;
    }
    return false;
}

// "hh:mm:ss"
bool ReadClock(const std::string& token, int& hour, int& minute, int& second) {
    if (token.size() != 8 || token[2] != ':' || token[5] != ':') return false;
    const std::string h = token.substr(0, 2), m = token.substr(3, 2), s = token.substr(6, 2);
    if (!IsDigitText(h) || !IsDigitText(m) || !IsDigitText(s)) return false;
    hour = static_cast<int>(NumberOf(h));
    minute = static_cast<int>(NumberOf(m));
    second = static_cast<int>(NumberOf(s));
    return hour < 24 && minute < 60 && second <= 60;
}

bool DaysInMonthAllow(int year, int month, int day) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int most = month == 2 && leap ? 29 : kDays[month - 1];
    return day >= 1 && day <= most;
}

// The three date forms share their parts: a weekday, a day, a month name,
// a year and a clock, in an order that tells them apart; "GMT" may follow.
// Each part must come once; nothing else may stand there.
bool ParseHttpDate(const std::string& value, int64_t& unixTime) {
    std::vector<std::string> tokens;
    std::string token;
    for (const char c : value) {
        if (c == ' ' || c == ',' || c == '-' || c == '\t') {
            if (!token.empty()) tokens.push_back(token);
            token.clear();
        } else {
            token += c;
        }
    }
    if (!token.empty()) tokens.push_back(token);

    int month = 0, hour = -1, minute = 0, second = 0;
    std::vector<std::string> numbers;
    bool weekday = false, zone = false;
    for (const std::string& t : tokens) {
        if (IsDigitText(t) && t.size() <= 4) {
            numbers.push_back(t);
        } else if (MonthOf(t) != 0 && month == 0) {
            month = MonthOf(t);
        } else if (hour < 0 && ReadClock(t, hour, minute, second)) {
        } else if (!weekday && IsWeekday(t)) {
            weekday = true;
        } else if (!zone && EqualsIgnoreAsciiCase(t, "GMT")) {
            zone = true;
        } else {
            return false;
        }
    }
    if (month == 0 || hour < 0 || numbers.size() != 2) return false;
    // The day comes first in two forms; asctime puts the year last, after
    // the clock, and only it has a four-digit year there while the day is
    // one or two digits.
    const std::string& dayText = numbers[0].size() <= 2 ? numbers[0] : numbers[1];
    const std::string& yearText = numbers[0].size() <= 2 ? numbers[1] : numbers[0];
    if (dayText.size() > 2 || (yearText.size() != 2 && yearText.size() != 4)) return false;
    int year = static_cast<int>(NumberOf(yearText));
    if (yearText.size() == 2) year += year < 70 ? 2000 : 1900;  // the old form's two-digit years
    const int day = static_cast<int>(NumberOf(dayText));
    if (year < 1970 || !DaysInMonthAllow(year, month, day)) return false;
    unixTime = UnixTimeOf(year, month, day, hour, minute, second);
    return true;
}

}  // namespace

int64_t UnixTimeOf(int year, int month, int day, int hour, int minute, int second) {
    // Days from the civil date (H. Hinnant's algorithm).
    const int64_t y = year - (month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = era * 146097 + doe - 719468;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

bool ParseRetryAfter(const std::string& value, int64_t nowUnix, uint32_t& delaySeconds) {
    size_t begin = 0, end = value.size();
    while (begin < end && (value[begin] == ' ' || value[begin] == '\t')) ++begin;
    while (end > begin && (value[end - 1] == ' ' || value[end - 1] == '\t')) --end;
    const std::string text = value.substr(begin, end - begin);

    int64_t delay = 0;
    if (IsDigitText(text)) {
        delay = text.size() > kMaxNumberDigits ? kMaxRetryAfterSeconds : NumberOf(text);
    } else {
        int64_t when = 0;
        if (!ParseHttpDate(text, when)) return false;
        delay = when - nowUnix;
    }
    delaySeconds = static_cast<uint32_t>(std::clamp<int64_t>(delay, 0, kMaxRetryAfterSeconds));
    return true;
}
