// Replaces the global operator new and delete of the test program that links this file, to
// count the allocations of chosen threads. Memory comes from malloc, as the library's own
// operators take it.
#include "tests/support/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
thread_local bool t_counted = false;
std::atomic<std::size_t> g_allocations{0};

void* Allocate(std::size_t size) {
    if (t_counted)
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
} // namespace

namespace ostrel::test {
void CountAllocationsOnThisThread() {
    t_counted = true;
}
std::size_t CountedAllocations() {
    return g_allocations.load();
}
} // namespace ostrel::test

void* operator new(std::size_t size) {
    if (void* memory = Allocate(size))
        return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
