#pragma once
// Heap accounting for the peak-memory counters: replaces the global
// allocation functions, so a benchmark program includes it in its one file.
//
//   long long base = HeapMark();  // also restarts the peak
//   ... decode ...
//   state.counters["peak_per_body"] = PeakPerBody(base, body.size());

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};

void Count(void* p) {
    if (!p) return;
    long long now = g_live += static_cast<long long>(malloc_usable_size(p));
    long long peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}
void Uncount(void* p) {
    if (p) g_live -= static_cast<long long>(malloc_usable_size(p));
}
// Not inlined into operator new: g++ would otherwise pair the malloc with the
// sized delete and warn of a mismatch that is not there.
[[gnu::noinline]] void* Allocate(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    Count(p);
    return p;
}
[[gnu::noinline]] void* AllocateOrNull(std::size_t n) noexcept {
    void* p = std::malloc(n ? n : 1);
    Count(p);
    return p;
}

// The bytes live now; the peak starts again from here.
long long HeapMark() {
    long long base = g_live.load();
    g_peak = base;
    return base;
}

// The peak since the mark, with the body (allocated before it) counted in,
// per byte of the body.
double PeakPerBody(long long base, std::size_t body) {
    return static_cast<double>(g_peak.load() - base + static_cast<long long>(body)) / body;
}
}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return AllocateOrNull(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return AllocateOrNull(n); }
void operator delete(void* p) noexcept {
    Uncount(p);
    std::free(p);
}
void operator delete[](void* p) noexcept {
    Uncount(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Uncount(p);
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Uncount(p);
    std::free(p);
}
