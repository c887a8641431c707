#pragma once
// Plain-loop references of the transform and the correlation, written exactly as the
// algorithm is defined (twiddles by recurrence, stage by stage, j-major butterflies,
// bit reversal by counting). The shipped code must match these bit for bit.
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "dsp/complex_value.h"

namespace dsptest {

inline std::vector<ComplexValue> ReferenceTwiddles(int k) {
    const std::size_t n = std::size_t{1} << k;
    std::vector<ComplexValue> t(n / 2 > 1 ? n / 2 - 1 : 0);
    if (t.empty()) return t;
    const double theta = 3.141592653589793 / static_cast<double>(n / 2);
    const double c = std::cos(theta), s = -std::sin(theta);
    t[0] = {c, s};
    for (std::size_t j = 1; j < t.size(); ++j) {
        t[j].re = c * t[j - 1].re - s * t[j - 1].im;
        t[j].im = s * t[j - 1].re + c * t[j - 1].im;
    }
    return t;
}

inline void ReferenceTransform(ComplexValue* data, int k) {
    const std::vector<ComplexValue> t = ReferenceTwiddles(k);
    const std::size_t n = std::size_t{1} << k;
    std::size_t half = n;
    for (int s = 0; s < k; ++s) {
        half /= 2;
        const std::size_t a = std::size_t{1} << s;
        for (std::size_t g = 0; g < n; g += 2 * half) {
            const ComplexValue x = data[g], y = data[g + half];
            data[g + half] = {x.re - y.re, x.im - y.im};
            data[g] = {x.re + y.re, x.im + y.im};
        }
        for (std::size_t j = 1; j < half; ++j) {
            const ComplexValue w = t[a * j - 1];
            for (std::size_t g = j; g < n; g += 2 * half) {
                const ComplexValue x = data[g], y = data[g + half];
                const double dre = x.re - y.re, dim = x.im - y.im;
                data[g] = {x.re + y.re, x.im + y.im};
                data[g + half] = {dre * w.re - dim * w.im, dre * w.im + dim * w.re};
            }
        }
    }
    std::size_t j = 0;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        std::size_t m = n / 2;
        while (m <= j) {
            j -= m;
            m /= 2;
        }
        j += m;
        if (i < j) std::swap(data[i], data[j]);
    }
}

// Correlation of a real block against a spectrum; keeps the block spectrum in *blockSpectrum
// (pass the previous one with block == nullptr to reuse it).
inline std::vector<double> ReferenceCorrelate(const double* block, int k,
                                              const ComplexValue* spectrum, std::uint32_t maxCount,
                                              std::vector<ComplexValue>* blockSpectrum) {
    const std::size_t n = std::size_t{1} << k;
    blockSpectrum->resize(n);
    if (block != nullptr) {
        for (std::size_t i = 0; i < n; ++i) (*blockSpectrum)[i] = {block[i], 0.0};
        ReferenceTransform(blockSpectrum->data(), k);
    }
    std::vector<ComplexValue> p(n);
    for (std::size_t i = 0; i < n; ++i) {
        const ComplexValue a = (*blockSpectrum)[i], s = spectrum[i];
        p[i] = {a.im * s.re - a.re * s.im, a.re * s.re + a.im * s.im};
    }
    ReferenceTransform(p.data(), k);
    std::size_t count = n / 2;
    if (maxCount != 0 && count >= maxCount) count = maxCount;
    std::vector<double> out(count);
    for (std::size_t t = 0; t < count; ++t) out[t] = p[t].im;
    return out;
}

// Direct DFT in long double, as an independent check of the transform's meaning.
inline std::vector<std::complex<long double>> NaiveDft(const std::vector<ComplexValue>& x) {
    const std::size_t n = x.size();
    const long double pi = 3.141592653589793238462643383279502884L;
    std::vector<std::complex<long double>> out(n);
    for (std::size_t m = 0; m < n; ++m) {
        std::complex<long double> sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const long double angle = -2.0L * pi * static_cast<long double>((i * m) % n) / n;
            sum += std::complex<long double>(x[i].re, x[i].im) *
                   std::complex<long double>(std::cos(angle), std::sin(angle));
        }
        out[m] = sum;
    }
    return out;
}

}  // namespace dsptest
