/*
 * Allocates and frees zero-filled 64-byte-aligned blocks, and the aligned delete must be given the
 * same alignment as the new.
 */
#include "dsp/aligned_memory.h"

#include <cstring>
#include <new>

namespace {
constexpr std::align_val_t kAlignment{64};
}

void* AllocateAligned(std::size_t bytes) noexcept {
    // A zero-byte request still asks for one byte, so null means only that allocation failed.
    void* block = ::operator new[](bytes == 0 ? 1 : bytes, kAlignment, std::nothrow);
    if (block != nullptr) std::memset(block, 0, bytes);
    return block;
}

void FreeAligned(void* block) noexcept {
    if (block != nullptr) ::operator delete[](block, kAlignment);
}
