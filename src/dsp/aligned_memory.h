#pragma once
// Zero-filled blocks on 64-byte boundaries (a cache line, two AVX vectors) for the
// transform's work arrays and tables, so vector loads never straddle cache lines.
#include <cstddef>
#include <memory>

// Zero-filled block of `bytes` bytes aligned to 64, or null when memory cannot be had.
// Never throws. Release with FreeAligned.
void* AllocateAligned(std::size_t bytes) noexcept;

// Releases a block from AllocateAligned; null is ignored.
void FreeAligned(void* block) noexcept;

struct AlignedDeleter {
    void operator()(void* block) const noexcept { FreeAligned(block); }
};

// Owning pointer to an aligned array of n zero-filled T (T trivially copyable); null on
// failure or when n * sizeof(T) overflows.
template <class T>
std::unique_ptr<T[], AlignedDeleter> MakeAlignedArray(std::size_t n) noexcept {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) return nullptr;
    return std::unique_ptr<T[], AlignedDeleter>(static_cast<T*>(AllocateAligned(n * sizeof(T))));
}
