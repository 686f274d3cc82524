#pragma once
#include <cstdint>

// The tick count itself is GetTickCount, from platform/SystemNames.h.

// Adds a fixed offset to every later GetTickCount, so that tests can put the wrap of the
// count just ahead of a transmission. 0 restores the plain clock.
void SetTickOffsetForTest(uint32_t offsetMs);
