// Sleep in the browser; the tick count is TickSteady.cpp's. A page cannot block: a wait would
// freeze it and hold up the very events it waits for. Sleep therefore gives the running workers
// their turns instead (so that a stop's wait sees its worker leave) and returns at once.
#include "platform/SystemNames.h"
#include "platform/Tick.h"
#include "platform/WorkerTurns.h"

void Sleep(uint32_t /*milliseconds*/) {
    RunWorkerTurns();
}
