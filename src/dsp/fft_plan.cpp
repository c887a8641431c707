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
        im[0] = -0.0;
        im[1] = 0.0;
        for (std::size_t j = 1; j < half; ++j) {
            const ComplexValue w = twiddles[stride * j - 1];
            re[2 * j] = re[2 * j + 1] = w.re;
            im[2 * j] = -w.im;
            im[2 * j + 1] = w.im;
        }
    }

    if (!plan->BuildPasses()) return nullptr;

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

bool CFftPlan::BuildPasses() {
    const int k = m_log2Size;
    if (k < kMinPassLog2Size) return true;
    const int last = k - 3;  // stages before the three that go with the bit reversal
    int blockBits = 0;
    while ((std::size_t{1} << (blockBits + 1)) <= kPassBlock) ++blockBits;
    // Whole-array passes, each just long enough to bring a group down to a block but of
    // at most three stages: their 2^P rows lie a power of two apart and share cache sets,
    // and sixteen rows overflow a 12-way L1. Then the rest, block by block, as evenly as
    // passes of at most four stages allow.
    int s = 0;
    while (s < last && k - s > blockBits) {
        int p = k - s - blockBits;
        if (p > 3) p = 3;
        if (p > last - s) p = last - s;
        m_passes[m_passCount++] = {s, p, true, nullptr};
        s += p;
    }
    const int rest = last - s;
    const int count = (rest + 3) / 4;
    for (int i = 0; i < count; ++i) {
        const int p = rest / count + (i < rest % count ? 1 : 0);
        m_passes[m_passCount++] = {s, p, false, nullptr};
        s += p;
    }

    // Each pass: (e / 4) steps of (2^P - 1) pairs of eight doubles.
    std::size_t total = 0;
    for (std::size_t i = 0; i < m_passCount; ++i) {
        const Pass& pass = m_passes[i];
        const std::size_t e = std::size_t{1} << (k - pass.first - pass.stages);
        total += (e / 4) * ((std::size_t{1} << pass.stages) - 1) * 16;
    }
    m_passTwiddles = MakeAlignedArray<double>(total);
    if (!m_passTwiddles) return false;
    double* out = m_passTwiddles.get();
    for (std::size_t i = 0; i < m_passCount; ++i) {
        Pass& pass = m_passes[i];
        pass.twiddles = out;
        const std::size_t e = std::size_t{1} << (k - pass.first - pass.stages);
        for (std::size_t j = 0; j < e; j += 4) {
            for (int q = 0; q < pass.stages; ++q) {
                const double* re = StageRe(pass.first + q);
                const double* im = StageIm(pass.first + q);
                for (std::size_t m = 0; m < (std::size_t{1} << (pass.stages - 1 - q)); ++m) {
                    const std::size_t at = 2 * (j + m * e);
                    for (int d = 0; d < 8; ++d) out[d] = re[at + d];
                    for (int d = 0; d < 8; ++d) out[8 + d] = im[at + d];
                    out += 16;
                }
            }
        }
    }
    return true;
}
