// Random numbers from the system's generator, for choices that only need
// to differ between machines and runs (the jitter of scheduled checks).
#pragma once

#include <cstdint>

uint32_t SystemRandom32();
