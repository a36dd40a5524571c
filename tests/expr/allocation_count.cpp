/*
 * Replaces the global operator new and delete with malloc and free, counting each request in a
 * thread-local counter that a test can read before and after.
 */
#include "allocation_count.h"

#include <cstdlib>
#include <new>

namespace {
thread_local long allocations = 0;
}

long allocation_count() { return allocations; }

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++allocations;
    // malloc(0) may return null, which would pass for a failure.
    return std::malloc(size ? size : 1);
}

void* operator new(std::size_t size) {
    if (void* block = operator new(size, std::nothrow)) return block;
    throw std::bad_alloc{};
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
