/*
 * Computes schedule times with plain integer arithmetic and keeps no state.
 */
#include "frame/check_schedule.h"

#include <algorithm>

int64_t NextScheduledCheck(int64_t now, uint32_t intervalSeconds, uint32_t random) {
    // For a one-hour interval the divisor is 361, so the jitter runs from 0 to 360 seconds; an
    // interval under 10 gives a divisor of 1 and no jitter.
    const uint32_t jitter = random % (intervalSeconds / 10 + 1);
    return now + static_cast<int64_t>(intervalSeconds) + jitter;
}

uint32_t StableJitter(uint32_t seed, uint32_t intervalSeconds) {
    // A 32-bit mix (MurmurHash3's finaliser): neighbouring seeds land far apart.
    uint32_t h = seed;
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h % (intervalSeconds / 10 + 1);
}

StoredNextCheck ReadStoredNextCheck(uint32_t storedNext, int64_t now, uint32_t intervalSeconds) {
    if (storedNext == 0) return StoredNextCheck::None;
    // For a daily interval, 86400 + 8640 = 95040 is below the one-week back-off, so 604800 is the
    // limit.
    const int64_t limit =
        std::max<int64_t>(static_cast<int64_t>(intervalSeconds) + intervalSeconds / 10, kMaxBackOffSeconds);
    const int64_t ahead = static_cast<int64_t>(storedNext) - now;
    if (ahead > limit) return StoredNextCheck::None;
    return ahead > 0 ? StoredNextCheck::HeldBack : StoredNextCheck::Due;
}
