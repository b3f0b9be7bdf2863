#include "frame/check_schedule.h"

#include <algorithm>

int64_t NextScheduledCheck(int64_t now, uint32_t intervalSeconds, uint32_t random) {
    const uint32_t jitter = random % (intervalSeconds / 10 + 1);
    return now + static_cast<int64_t>(intervalSeconds) + jitter;
}

StoredNextCheck ReadStoredNextCheck(uint32_t storedNext, int64_t now, uint32_t intervalSeconds) {
    if (storedNext == 0) return StoredNextCheck::None;
    const int64_t limit =
        std::max<int64_t>(static_cast<int64_t>(intervalSeconds) + intervalSeconds / 10, kMaxBackOffSeconds);
    const int64_t ahead = static_cast<int64_t>(storedNext) - now;
    if (ahead > limit) return StoredNextCheck::None;
    return ahead > 0 ? StoredNextCheck::HeldBack : StoredNextCheck::Due;
}
