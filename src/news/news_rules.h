// Small rules of the news channels: the check's query, the show delay and
// the channel name in the message window's top line. Platform-free.
#pragma once

#include <cstdint>
#include <string>

// The reserved channel that stands for automatic update checks.
constexpr char kUpdatesChannelId[] = "-updates-";

// "channel=<id>&lastmsg=<n>", both escaped; the number is left out for -1.
std::string NewsQuery(const std::string& channel, int32_t lastMsg);

constexpr int32_t kDefaultShowDelayDays = 4;
constexpr int32_t kMinShowDelayDays = 1;
constexpr int32_t kMaxShowDelayDays = 60;
constexpr int32_t kSecondsPerDay = 86400;

// The stored "InfoChannelShowDelayDays" (-1 when missing) as days between shows.
int32_t ShowDelayDays(int32_t stored, int32_t defaultDays);

// Whether a message may be shown: minimum time -1 or no last show (-1)
// always may; otherwise now - last >= minimum, in 64 bits with both stored
// values sign-extended from 32.
bool MinTimeBetweenShowsExpired(int64_t now, int32_t lastShow, int32_t minimumSeconds);

// The top line with the first "%CHANNELNAME%" replaced by the name.
std::wstring ReplaceChannelName(const std::wstring& top, const std::wstring& name);
