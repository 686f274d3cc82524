#pragma once
#include <cstdint>

// Waits `ms` milliseconds on the window thread without freezing the windows: they keep
// repainting, and timers and posted events keep running, while keyboard and mouse input waits
// in the queue until the caller is done. The cursor shows the wait meanwhile.
void WaitKeepingWindowsPainted(uint32_t ms);
