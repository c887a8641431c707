#pragma once
// Per-size tables of the fast transform: the recurrence twiddles regrouped per stage in
// the layout the butterfly kernels load, and the bit-reversal swaps. Values are copies of
// the recurrence table, so every product is the one the plain loops compute.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "dsp/aligned_memory.h"
#include "dsp/complex_value.h"

class CFftPlan {
public:
    // Plan for 2^k points (1 <= k <= 31) from the recurrence table twiddles[0 .. N/2-2]
    // (t[j] = W^(j+1)); null when memory cannot be had. Never throws.
    static std::unique_ptr<CFftPlan> Create(int k, const ComplexValue* twiddles) noexcept;

    int Log2Size() const { return m_log2Size; }

    // Stage s (0 .. k-1, half = 2^(k-1-s)): for j = 0 .. half-1 the twiddle of butterfly j,
    // t[2^s j - 1], stored twice in a row: StageRe(s)[2j] = StageRe(s)[2j+1] = re, and
    // likewise StageIm. Entry j = 0 holds (1, 0) and is never multiplied by.
    const double* StageRe(int s) const { return m_stageRe.get() + m_stageOffset[s]; }
    const double* StageIm(int s) const { return m_stageIm.get() + m_stageOffset[s]; }

    // Bit-reversal permutation as disjoint swaps: pairs (Swaps()[2i], Swaps()[2i+1]).
    const std::uint32_t* Swaps() const { return m_swaps.get(); }
    std::size_t SwapCount() const { return m_swapCount; }

private:
    CFftPlan() = default;

    int m_log2Size = 0;
    std::size_t m_stageOffset[32] = {};  // start of each stage's entries, in doubles
    // 2 (N - 1) doubles over all stages each; every stage of two or more entries starts
    // on a 32-byte boundary.
    std::unique_ptr<double[], AlignedDeleter> m_stageRe;
    std::unique_ptr<double[], AlignedDeleter> m_stageIm;
    std::unique_ptr<std::uint32_t[]> m_swaps;
    std::size_t m_swapCount = 0;
};
