#include "dsp/fft_correlator.h"

#include <cmath>
#include <cstddef>
#include <new>

namespace {

// The value of pi used throughout the signal code (double nearest to pi).
constexpr double kPi = 3.141592653589793;

// Largest transform exponent: N = 2^k must fit the 32-bit size field.
constexpr int kMaxLog2Size = 31;

}  // namespace

CFftCorrelator::CFftCorrelator() = default;

CFftCorrelator::~CFftCorrelator()
{
    delete[] m_twiddles;
    delete[] m_blockSpectrum;
    delete[] m_product;
}

bool CFftCorrelator::PrepareTwiddles(int k)
{
    if (k == m_log2Size)
        return true;
    // The old table goes first; until the new one is complete the object has none, so a
    // failed allocation leaves it as constructed and the next call builds the table again.
    delete[] m_twiddles;
    m_twiddles = nullptr;
    m_log2Size = 0;
    m_size = 1;

    const std::uint32_t n = std::uint32_t{1} << k;
    const std::size_t count = n / 2 - 1;  // W^1 .. W^(N/2-1); none for N = 2
    ComplexValue* table = nullptr;
    if (count > 0) {
        table = new (std::nothrow) ComplexValue[count]();
        if (table == nullptr)
            return false;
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
    m_twiddles = table;
    m_log2Size = k;
    m_size = n;
    return true;
}

bool CFftCorrelator::Transform(ComplexValue* data, int k)
{
    if (data == nullptr || k < 1 || k > kMaxLog2Size)
        return false;
    if (!PrepareTwiddles(k))
        return false;
    TransformPrepared(data, k);
    return true;
}

void CFftCorrelator::TransformPrepared(ComplexValue* data, int k) const
{
    const std::size_t n = std::size_t{1} << k;
    std::size_t half = n;
    for (int s = 0; s < k; ++s) {
        half /= 2;
        const std::size_t stride = std::size_t{1} << s;
        for (std::size_t g = 0; g < n; g += 2 * half) {
            const ComplexValue x = data[g];
            const ComplexValue y = data[g + half];
            data[g + half] = {x.re - y.re, x.im - y.im};
            data[g] = {x.re + y.re, x.im + y.im};
        }
        for (std::size_t j = 1; j < half; ++j) {
            const ComplexValue w = m_twiddles[stride * j - 1];
            for (std::size_t g = j; g < n; g += 2 * half) {
                const ComplexValue x = data[g];
                const ComplexValue y = data[g + half];
                const ComplexValue d = {x.re - y.re, x.im - y.im};
                data[g] = {x.re + y.re, x.im + y.im};
                data[g + half] = {d.re * w.re - d.im * w.im, d.re * w.im + d.im * w.re};
            }
        }
    }
    // Bit-reversal permutation into natural order.
    std::size_t j = 0;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        std::size_t m = n / 2;
        while (m <= j) {
            j -= m;
            m /= 2;
        }
        j += m;
        if (i < j) {
            const ComplexValue t = data[i];
            data[i] = data[j];
            data[j] = t;
        }
    }
}

bool CFftCorrelator::PrepareWorkArrays(int k)
{
    if (k == m_corrLog2Size)
        return true;
    delete[] m_blockSpectrum;
    delete[] m_product;
    m_blockSpectrum = nullptr;
    m_product = nullptr;
    m_corrLog2Size = 0;

    const std::size_t n = std::size_t{1} << k;
    ComplexValue* block = new (std::nothrow) ComplexValue[n]();
    ComplexValue* product = block != nullptr ? new (std::nothrow) ComplexValue[n]() : nullptr;
    if (product == nullptr) {
        delete[] block;
        return false;
    }
    m_blockSpectrum = block;
    m_product = product;
    m_corrLog2Size = k;
    return true;
}

bool CFftCorrelator::Correlate(const double* block, int k, const ComplexValue* referenceSpectrum,
                               double* out, std::uint32_t maxCount)
{
    if (out == nullptr || referenceSpectrum == nullptr || k < 1 || k > kMaxLog2Size)
        return false;
    if (!PrepareWorkArrays(k))
        return false;
    // The twiddle table is made ready before the block is copied in, so a failed
    // allocation cannot leave an untransformed block behind for a later null-block call.
    if (!PrepareTwiddles(k))
        return false;

    const std::size_t n = std::size_t{1} << k;
    if (block != nullptr) {
        for (std::size_t i = 0; i < n; ++i)
            m_blockSpectrum[i] = {block[i], 0.0};
        TransformPrepared(m_blockSpectrum, k);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const ComplexValue a = m_blockSpectrum[i];
        const ComplexValue s = referenceSpectrum[i];
        m_product[i] = {a.im * s.re - a.re * s.im, a.re * s.re + a.im * s.im};
    }
    TransformPrepared(m_product, k);

    std::size_t count = n / 2;
    if (maxCount != 0 && count >= maxCount)
        count = maxCount;
    for (std::size_t t = 0; t < count; ++t)
        out[t] = m_product[t].im;
    return true;
}
