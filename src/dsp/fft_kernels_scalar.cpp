// Portable kernels: the plain loops, with the per-stage twiddles and swap list of the plan.
#include "dsp/fft_kernels.h"

namespace {

// In-place radix-2 decimation-in-frequency transform of 2^k values. Stage s pairs values half = n
// >> (s+1) apart, puts the sum in the lower slot and the difference times twiddle j in the upper
// one, and ends in bit-reversed order, which the swap list then undoes.
void Transform(ComplexValue* data, const CFftPlan& plan) {
    const int k = plan.Log2Size();
    const std::size_t n = std::size_t{1} << k;
    std::size_t half = n;
    for (int s = 0; s < k; ++s) {
        half /= 2;
        const double* wr = plan.StageRe(s);
        const double* wi = plan.StageIm(s);
        // Butterflies j = 0 take no product, as their twiddle entry is (1, 0); the 512-bit kernels
        // leave that lane unmultiplied the same way.
        for (std::size_t g = 0; g < n; g += 2 * half) {
            const ComplexValue x = data[g];
            const ComplexValue y = data[g + half];
            data[g + half] = {x.re - y.re, x.im - y.im};
            data[g] = {x.re + y.re, x.im + y.im};
        }
        for (std::size_t j = 1; j < half; ++j) {
            const double wre = wr[2 * j];
            // Odd entries of StageIm hold +im, even ones -im.
            const double wim = wi[2 * j + 1];
            for (std::size_t g = j; g < n; g += 2 * half) {
                const ComplexValue x = data[g];
                const ComplexValue y = data[g + half];
                const double dre = x.re - y.re;
                const double dim = x.im - y.im;
                data[g] = {x.re + y.re, x.im + y.im};
                // dre wre - dim wim equals the vector form dre re + dim (-im) exactly, since
                // negating a double is exact.
                data[g + half] = {dre * wre - dim * wim, dre * wim + dim * wre};
            }
        }
    }
    // The pairs are disjoint and each is exchanged once; for n = 8 they are (1, 4) and (3, 6).
    const std::uint32_t* swaps = plan.Swaps();
    for (std::size_t i = 0; i < plan.SwapCount(); ++i) {
        const std::uint32_t a = swaps[2 * i];
        const std::uint32_t b = swaps[2 * i + 1];
        const ComplexValue t = data[a];
        data[a] = data[b];
        data[b] = t;
    }
}

void CopyIn(ComplexValue* dst, const double* src, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) dst[i] = {src[i], 0.0};
}

void Product(ComplexValue* dst, const ComplexValue* a, const ComplexValue* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const ComplexValue x = a[i];
        const ComplexValue y = s[i];
        // The parts of x times conj(y), swapped: the product's real part goes to im and its
        // imaginary part to re.
        dst[i] = {x.im * y.re - x.re * y.im, x.re * y.re + x.im * y.im};
    }
}

void CopyOut(double* dst, const ComplexValue* src, std::size_t n) {
    for (std::size_t t = 0; t < n; ++t) dst[t] = src[t].im;
}

const FftKernels kScalar = {Transform, CopyIn, Product, CopyOut};

}  // namespace

const FftKernels& ScalarFftKernels() {
    return kScalar;
}
