#include "dsp/fft_plan.h"

#include <new>

namespace {

// Calls swap(i, j) for every exchange of the counting bit-reversal permutation of n
// values (i = 1 .. n-2, j its reversed index, i < j), in the order the plain loop
// makes them.
template <typename Swap>
void ForEachBitReversalSwap(std::size_t n, Swap swap) {
    std::size_t j = 0;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        std::size_t m = n / 2;
        while (m <= j) {
            j -= m;
            m /= 2;
        }
        j += m;
        if (i < j) swap(i, j);
    }
}

}  // namespace

std::unique_ptr<CFftPlan> CFftPlan::Create(int k, const ComplexValue* twiddles) noexcept {
    if (k < 1 || k > 31 || (k > 1 && twiddles == nullptr)) return nullptr;
    std::unique_ptr<CFftPlan> plan(new (std::nothrow) CFftPlan());
    if (!plan) return nullptr;
    plan->m_log2Size = k;
    const std::size_t n = std::size_t{1} << k;

    // Stage tables: stage s has half = n >> (s+1) entries of two doubles each.
    std::size_t total = 0;
    for (int s = 0; s < k; ++s) {
        plan->m_stageOffset[s] = total;
        total += 2 * (n >> (s + 1));
    }
    plan->m_stageRe = MakeAlignedArray<double>(total);
    plan->m_stageIm = MakeAlignedArray<double>(total);
    if (!plan->m_stageRe || !plan->m_stageIm) return nullptr;
    for (int s = 0; s < k; ++s) {
        const std::size_t half = n >> (s + 1);
        const std::size_t stride = std::size_t{1} << s;
        double* re = plan->m_stageRe.get() + plan->m_stageOffset[s];
        double* im = plan->m_stageIm.get() + plan->m_stageOffset[s];
        re[0] = re[1] = 1.0;
        im[0] = im[1] = 0.0;
        for (std::size_t j = 1; j < half; ++j) {
            const ComplexValue w = twiddles[stride * j - 1];
            re[2 * j] = re[2 * j + 1] = w.re;
            im[2 * j] = im[2 * j + 1] = w.im;
        }
    }

    // Swaps of the counting bit reversal, i < j: counted first, then stored.
    std::size_t swaps = 0;
    ForEachBitReversalSwap(n, [&swaps](std::size_t, std::size_t) { ++swaps; });
    plan->m_swaps.reset(new (std::nothrow) std::uint32_t[2 * swaps + 1]);
    if (!plan->m_swaps) return nullptr;
    plan->m_swapCount = swaps;
    std::size_t next = 0;
    ForEachBitReversalSwap(n, [&plan, &next](std::size_t i, std::size_t j) {
        plan->m_swaps[next++] = static_cast<std::uint32_t>(i);
        plan->m_swaps[next++] = static_cast<std::uint32_t>(j);
    });
    return plan;
}
