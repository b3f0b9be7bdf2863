#include "frame/system_random.h"

#include <windows.h>

#include <bcrypt.h>

uint32_t SystemRandom32() {
    uint32_t value = 0;
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof value,
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        // Without the generator the tick count still tells machines apart.
        value = static_cast<uint32_t>(::GetTickCount64() * 2654435761u);
    }
    return value;
}
