// The check's query, the show delay and the channel name in the top line.
#include <gtest/gtest.h>

#include "news/news_rules.h"

namespace {

// -1 leaves lastmsg empty, but every other number is printed, -5 included; the space becomes %20
// and the '&' becomes %26.
TEST(NewsQuery, ChannelAndLastMessageEscaped) {
    EXPECT_EQ(NewsQuery("news", -1), "channel=news&lastmsg=");
    EXPECT_EQ(NewsQuery("news", 0), "channel=news&lastmsg=0");
    EXPECT_EQ(NewsQuery("a b&c", 42), "channel=a%20b%26c&lastmsg=42");
    EXPECT_EQ(NewsQuery("n", -5), "channel=n&lastmsg=-5");
    EXPECT_EQ(NewsQuery("n", 2147483647), "channel=n&lastmsg=2147483647");
}

TEST(ShowDelay, StoredDaysClampedToOneToSixty) {
    struct Case {
        int32_t stored;
        int32_t days;
    } cases[] = {{-1, 4}, {0, 1}, {-7, 1}, {1, 1}, {60, 60}, {100, 60}, {2147483647, 60}, {12, 12}};
    for (const Case& c : cases) EXPECT_EQ(ShowDelayDays(c.stored, kDefaultShowDelayDays), c.days) << c.stored;
}

TEST(ShowDelay, ExpiryInSixtyFourBits) {
    struct Case {
        int64_t now;
        int32_t last;
        int32_t minimum;
        bool expired;
    } cases[] = {
        {1000, -1, 345600, true},           // never shown
        {1000, 999, -1, true},              // no limit
        {1000, 1000, 0, true},              // zero: as soon as the clock is not behind
        {999, 1000, 0, false},
        {1000 + 345600, 1000, 345600, true},
        {1000 + 345599, 1000, 345600, false},
        {int64_t{0xF0000000u}, -268435456, 86400, true},  // a stored time past 2038 reads negative
    };
    for (const Case& c : cases)
        EXPECT_EQ(MinTimeBetweenShowsExpired(c.now, c.last, c.minimum), c.expired) << c.now << " " << c.last;
}

TEST(ReplaceChannelName, FirstPlaceholderOnly) {
    EXPECT_EQ(ReplaceChannelName(L"New on \"%CHANNELNAME%\":", L"Tips"), L"New on \"Tips\":");
    // Only the first placeholder is replaced, and an empty name simply removes it.
    EXPECT_EQ(ReplaceChannelName(L"%CHANNELNAME% %CHANNELNAME%", L"A"), L"A %CHANNELNAME%");
    EXPECT_EQ(ReplaceChannelName(L"plain text", L"A"), L"plain text");
    EXPECT_EQ(ReplaceChannelName(L"[%CHANNELNAME%]", L""), L"[]");
}

}  // namespace
