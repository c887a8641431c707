/*
 * Replaces every global operator new and delete form so that each heap request in the test program
 * goes through Allocate. While a CAllocationProbe is alive, Allocate records the largest size
 * requested and returns null for any size above the probe's limit. The constructor resets the
 * shared atomics and then starts recording. The destructor stops recording and lifts the limit.
 * Throwing new turns a refused request into std::bad_alloc, while the nothrow forms pass the null
 * back to the caller.
 */
#include "samples/allocation_probe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_recording{false};
std::atomic<std::size_t> g_largest{0};
std::atomic<std::size_t> g_limit{std::numeric_limits<std::size_t>::max()};
std::atomic<std::size_t> g_refused{0};

void* Allocate(std::size_t size) {
    if (g_recording.load(std::memory_order_relaxed)) {
        std::size_t seen = g_largest.load(std::memory_order_relaxed);
        // Raises the recorded maximum with a compare-exchange loop: a failed exchange reloads
        // seen, and the loop ends once the stored value is at least size.
        while (size > seen &&
               !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
        }
        if (size > g_limit.load(std::memory_order_relaxed)) {
            g_refused.fetch_add(1, std::memory_order_relaxed);
            return nullptr;
        }
    }
    // malloc(0) may return null, so a zero-byte request asks for one byte and null keeps meaning a
    // refused request.
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

CAllocationProbe::CAllocationProbe(std::size_t refuseAbove) {
    g_largest.store(0);
    g_refused.store(0);
    g_limit.store(refuseAbove);
    g_recording.store(true);
}

CAllocationProbe::~CAllocationProbe() {
    g_recording.store(false);
    g_limit.store(std::numeric_limits<std::size_t>::max());
}

std::size_t CAllocationProbe::Largest() const {
    return g_largest.load();
}
std::size_t CAllocationProbe::Refused() const {
    return g_refused.load();
}

void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
