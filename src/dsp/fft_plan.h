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
    // t[2^s j - 1], laid out for interleaved (re, im) vectors: StageRe(s)[2j] =
    // StageRe(s)[2j+1] = re, StageIm(s)[2j] = -im, StageIm(s)[2j+1] = im. So d w is
    // d * StageRe + swap(d) * StageIm with one add: (d.re re + d.im (-im), d.im re + d.re im),
    // exactly the plain loop's (d.re re - d.im im, d.re im + d.im re), as negating a twiddle
    // and multiplying is exact. Entry j = 0 holds (1, 0) and is never multiplied by.
    const double* StageRe(int s) const { return m_stageRe.get() + m_stageOffset[s]; }
    const double* StageIm(int s) const { return m_stageIm.get() + m_stageOffset[s]; }

    // Pass schedule of the 512-bit kernels, for k >= kMinPassLog2Size: stages 0 .. k-4 in
    // passes of one to four stages (the last three stages go with the bit reversal and read
    // the stage tables). A pass of P stages from stage `first` works on groups of
    // 2^(k-first) values, each as 2^P rows of e = 2^(k-first-P) values; step j (j = 0, 4,
    // 8, .. < e) takes values j .. j+3 of every row through the P stages in registers. Its
    // twiddles are one run of 2^P - 1 pairs of eight doubles: for each stage q = 0 .. P-1
    // of the pass and m = 0 .. 2^(P-1-q) - 1, StageRe(first + q) and StageIm(first + q)
    // from entry j + m e on (four twiddles each). So a step reads its twiddles in one
    // stream instead of from rows 2^(P-1) e entries apart, which all fall into the same
    // cache sets.
    struct Pass {
        int first;               // first stage
        int stages;              // P, 1 .. 4
        bool whole;              // over the whole array; else block by block
        const double* twiddles;  // (e / 4) runs of (2^P - 1) * 16 doubles
    };
    static constexpr int kMinPassLog2Size = 6;
    // Passes whose groups are at most this many values run block by block, a block of
    // min(N, kPassBlock) values going through all of them while it sits in L1.
    static constexpr std::size_t kPassBlock = 1024;
    std::size_t PassCount() const { return m_passCount; }
    const Pass& PassAt(std::size_t i) const { return m_passes[i]; }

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
    Pass m_passes[32] = {};
    std::size_t m_passCount = 0;
    std::unique_ptr<double[], AlignedDeleter> m_passTwiddles;  // the passes' runs, in order

    // Splits stages 0 .. k-4 into passes and fills their twiddle runs from the stage
    // tables; false when memory cannot be had.
    bool BuildPasses();
};
