#pragma once
#include <cstddef>

namespace ostrel::test {

// The program that links AllocationCounter.cpp replaces the global operator new and counts
// every allocation made on a thread that has called CountAllocationsOnThisThread.
void CountAllocationsOnThisThread();
std::size_t CountedAllocations();

} // namespace ostrel::test
