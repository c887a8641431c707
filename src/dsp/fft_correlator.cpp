#include "dsp/fft_correlator.h"

#include <cmath>
#include <cstddef>
#include <new>

#include "dsp/aligned_memory.h"
#include "dsp/fft_kernels.h"
#include "dsp/fft_plan.h"

namespace {

// The value of pi used throughout the signal code (double nearest to pi).
constexpr double kPi = 3.141592653589793;

// Largest transform exponent: N = 2^k must fit the 32-bit size field.
constexpr int kMaxLog2Size = 31;

}  // namespace

CFftCorrelator::CFftCorrelator() = default;

CFftCorrelator::~CFftCorrelator() {
    delete[] m_twiddles;
    FreeAligned(m_blockSpectrum);
    FreeAligned(m_product);
}

bool CFftCorrelator::PrepareTwiddles(int k) {
    if (k == m_log2Size) return true;
    // The old table goes first; until the new one is complete the object has none, so a
    // failed allocation leaves it as constructed and the next call builds the table again.
    delete[] m_twiddles;
    m_twiddles = nullptr;
    m_plan.reset();
    m_log2Size = 0;
    m_size = 1;

    const std::uint32_t n = std::uint32_t{1} << k;
    const std::size_t count = n / 2 - 1;  // W^1 .. W^(N/2-1); none for N = 2
    ComplexValue* table = nullptr;
    if (count > 0) {
        table = new (std::nothrow) ComplexValue[count]();
        if (table == nullptr) return false;
        // One complex multiplication per entry from W = (cos theta, -sin theta),
        // theta = 2 pi / N, so t[j] = W^(j+1) carries the recurrence's rounding.
        const double theta = kPi / static_cast<double>(n / 2);
        const double c = std::cos(theta);
        const double s = -std::sin(theta);
        table[0] = {c, s};
        for (std::size_t j = 1; j < count; ++j) {
            const ComplexValue p = table[j - 1];
            table[j].re = c * p.re - s * p.im;
            table[j].im = s * p.re + c * p.im;
        }
    }
    // The plan copies the table's values into the kernels' layout.
    m_plan = CFftPlan::Create(k, table);
    if (!m_plan) {
        delete[] table;
        return false;
    }
    m_twiddles = table;
    m_log2Size = k;
    m_size = n;
    return true;
}

bool CFftCorrelator::Transform(ComplexValue* data, int k) {
    if (data == nullptr || k < 1 || k > kMaxLog2Size) return false;
    if (!PrepareTwiddles(k)) return false;
    TransformPrepared(data);
    return true;
}

void CFftCorrelator::TransformPrepared(ComplexValue* data) const {
    SelectedFftKernels().transform(data, *m_plan);
}

bool CFftCorrelator::PrepareWorkArrays(int k) {
    if (k == m_corrLog2Size) return true;
    FreeAligned(m_blockSpectrum);
    FreeAligned(m_product);
    m_blockSpectrum = nullptr;
    m_product = nullptr;
    m_corrLog2Size = 0;

    // 64-byte aligned, so the kernels' vector loads never straddle cache lines.
    const std::size_t n = std::size_t{1} << k;
    auto* block = static_cast<ComplexValue*>(AllocateAligned(n * sizeof(ComplexValue)));
    auto* product = block != nullptr
                        ? static_cast<ComplexValue*>(AllocateAligned(n * sizeof(ComplexValue)))
                        : nullptr;
    if (product == nullptr) {
        FreeAligned(block);
        return false;
    }
    m_blockSpectrum = block;
    m_product = product;
    m_corrLog2Size = k;
    return true;
}

bool CFftCorrelator::Correlate(const double* block, int k, const ComplexValue* referenceSpectrum,
                               double* out, std::uint32_t maxCount) {
    if (out == nullptr || referenceSpectrum == nullptr || k < 1 || k > kMaxLog2Size) return false;
    if (!PrepareWorkArrays(k)) return false;
    // The twiddle table is made ready before the block is copied in, so a failed
    // allocation cannot leave an untransformed block behind for a later null-block call.
    if (!PrepareTwiddles(k)) return false;

    const FftKernels& kernels = SelectedFftKernels();
    const std::size_t n = std::size_t{1} << k;
    if (block != nullptr) {
        kernels.copyIn(m_blockSpectrum, block, n);
        TransformPrepared(m_blockSpectrum);
    }
    // A conj(S) with real and imaginary parts exchanged; a forward transform of it is N
    // times the inverse transform, read back from the imaginary parts.
    kernels.product(m_product, m_blockSpectrum, referenceSpectrum, n);
    TransformPrepared(m_product);

    std::size_t count = n / 2;
    if (maxCount != 0 && count >= maxCount) count = maxCount;
    kernels.copyOut(out, m_product, count);
    return true;
}
