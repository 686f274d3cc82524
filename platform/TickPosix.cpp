// Sleep where the system does not provide it; the tick count is TickSteady.cpp's.
#include <chrono>
#include <thread>

#include "platform/SystemNames.h"
#include "platform/Tick.h"

void Sleep(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
