#pragma once
#include <cstdint>

// Milliseconds since an arbitrary start, from a monotonic clock, cut to 32 bits: the count
// wraps past zero after about 49.7 days, and every deadline comparison must allow for that.
uint32_t GetTickCount();

// Adds a fixed offset to every later GetTickCount, so that tests can put the wrap of the
// count just ahead of a transmission. 0 restores the plain clock.
void SetTickOffsetForTest(uint32_t offsetMs);

// Suspends the calling thread for at least the given number of milliseconds.
void Sleep(uint32_t milliseconds);
