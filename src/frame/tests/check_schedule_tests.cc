/*
 * Checks the timing rules of the periodic check. NextScheduledCheck adds the interval to now, plus
 * a jitter of the random value modulo a tenth of the interval plus one. StableJitter derives the
 * same kind of jitter repeatably from a seed. ReadStoredNextCheck sorts a stored next-check time
 * into none, due or held back, given now and the interval.
 */
#include "frame/check_schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// One week is 604800 seconds, so its tenth is 60480 and a jitter lies in 0..60480, the modulus
// being 60481.
constexpr uint32_t kWeek = 7 * 24 * 3600;

// Worked through: a random value of 60481 leaves 0 modulo 60481, so the next check is 1000 +
// 604800. For interval 9 the tenth is 0 by integer division, the modulus is 1, and every random
// value gives no jitter. For interval 0 the next check is now itself.
TEST(CheckSchedule, JitterIsUpToATenthOfTheInterval) {
    struct Case {
        uint32_t interval;
        uint32_t random;
        int64_t next;
    } cases[] = {
        {kWeek, 0, 1000 + kWeek},
        {kWeek, kWeek / 10, 1000 + kWeek + kWeek / 10},      // the largest jitter
        {kWeek, kWeek / 10 + 1, 1000 + kWeek},               // wraps round
        {kWeek, 0xFFFFFFFFu, 1000 + kWeek + 0xFFFFFFFFu % (kWeek / 10 + 1)},
        {9, 12345, 1000 + 9},                                // under ten seconds: none
        {0, 7, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.interval) + " / " + std::to_string(c.random));
        // Now is fixed at 1000 for every case, so each expected value is 1000 plus interval plus
        // jitter.
        EXPECT_EQ(c.next, NextScheduledCheck(1000, c.interval, c.random));
    }
}

// With a day, a tenth is 8640 and a hundredth 864. The loop asks for one jitter under 864 and one
// over 7776 among a hundred consecutive seeds.
TEST(CheckSchedule, StableJitterSpreadsNeighbouringSeeds) {
    constexpr uint32_t kDay = 86400;
    EXPECT_EQ(StableJitter(12345, kDay), StableJitter(12345, kDay));  // the same seed, the same jitter
    EXPECT_EQ(0u, StableJitter(12345, 9));                           // under ten seconds: none
    uint32_t lowest = kDay, highest = 0;
    for (uint32_t seed = 1700000000; seed < 1700000100; ++seed) {
        const uint32_t jitter = StableJitter(seed, kDay);
        EXPECT_LE(jitter, kDay / 10);
        lowest = std::min(lowest, jitter);
        highest = std::max(highest, jitter);
    }
    // A hundred clients of neighbouring seconds cover most of the range.
    EXPECT_LT(lowest, kDay / 100);
    EXPECT_GT(highest, kDay / 10 - kDay / 100);
}

// The cases set the bounds. Zero means nothing is stored, and a time at or before now is due. The
// limit for held back is at least a week, as the 60-second cases show, and at least interval plus
// its tenth. Anything beyond is treated as none.
TEST(CheckSchedule, StoredNextCheck) {
    // Now plus a week plus its tenth (2000665280) still fits the uint32 stored field.
    const int64_t now = 2000000000;
    struct Case {
        const char* what;
        uint32_t stored;
        uint32_t interval;
        StoredNextCheck expected;
    } cases[] = {
        {"none stored", 0, kWeek, StoredNextCheck::None},
        {"an hour ahead", now + 3600, kWeek, StoredNextCheck::HeldBack},
        {"now", now, kWeek, StoredNextCheck::Due},
        {"passed", now - 5, kWeek, StoredNextCheck::Due},
        {"interval and largest jitter ahead", now + kWeek + kWeek / 10, kWeek, StoredNextCheck::HeldBack},
        {"beyond that", now + kWeek + kWeek / 10 + 1, kWeek, StoredNextCheck::None},
        {"a back-off with a short interval", now + kWeek, 60, StoredNextCheck::HeldBack},
        {"beyond the longest back-off", now + kWeek + 1, 60, StoredNextCheck::None},
        {"a long interval", now + 30 * 86400, 30 * 86400, StoredNextCheck::HeldBack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, ReadStoredNextCheck(c.stored, now, c.interval));
    }
}

}  // namespace
