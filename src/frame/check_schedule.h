// When a scheduled (automatic) check runs next: after its interval with a
// random jitter of up to a tenth of it, so that a fleet of clients does not
// arrive in step, or at the time a busy server asked for (Retry-After).
// Platform-free; the stored value is a time in seconds since 1970 (UTC).
#pragma once

#include <cstdint>

// The longest a server may hold scheduled checks back.
constexpr uint32_t kMaxBackOffSeconds = 7 * 24 * 3600;

// The next check after one at now on a schedule of intervalSeconds: the
// interval and a jitter of random % (interval / 10 + 1) seconds.
int64_t NextScheduledCheck(int64_t now, uint32_t intervalSeconds, uint32_t random);

// A jitter of up to a tenth of intervalSeconds that stays the same for the
// same seed (a stored time of this client's last event): clients whose
// events fell in different seconds spread out, and nothing more needs to be
// stored.
uint32_t StableJitter(uint32_t seed, uint32_t intervalSeconds);

// What a stored next-check time (0: none) says at now.
enum class StoredNextCheck {
    None,      // nothing usable stored: the caller's own rule decides
    Due,       // the time has come
    HeldBack,  // not yet
};
// A time further ahead than the interval with its largest jitter, or than
// the longest back-off, is no time these rules wrote (a clock set back, a
// value edited by hand): it counts as none.
StoredNextCheck ReadStoredNextCheck(uint32_t storedNext, int64_t now, uint32_t intervalSeconds);
