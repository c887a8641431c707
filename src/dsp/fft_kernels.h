#pragma once
// Inner loops of CFftCorrelator, one set per instruction set. Every set gives the plain
// loops' results bit for bit: butterflies are only reordered, never re-associated, and
// products use separate multiplies and adds (no fused multiply-add).
#include <cstddef>
#include <cstdint>

#include "dsp/complex_value.h"
#include "dsp/fft_plan.h"

struct FftKernels {
    // In-place forward transform of 2^plan.Log2Size() values (decimation in frequency,
    // then bit reversal).
    void (*transform)(ComplexValue* data, const CFftPlan& plan);
    // dst[i] = (src[i], 0) for i < n.
    void (*copyIn)(ComplexValue* dst, const double* src, std::size_t n);
    // dst[i] = (A.im S.re - A.re S.im, A.re S.re + A.im S.im), A = a[i], S = s[i], i < n.
    void (*product)(ComplexValue* dst, const ComplexValue* a, const ComplexValue* s, std::size_t n);
    // dst[t] = src[t].im for t < n.
    void (*copyOut)(double* dst, const ComplexValue* src, std::size_t n);
};

// Portable loops; always available.
const FftKernels& ScalarFftKernels();
// AVX2 loops; only to be called when CpuHasAvx2().
const FftKernels& Avx2FftKernels();
// AVX-512 (F and DQ) loops; only to be called when CpuHasAvx512().
const FftKernels& Avx512FftKernels();
// True when the processor (and the operating system) support AVX2.
bool CpuHasAvx2();
// True when the processor (and the operating system) support AVX-512 F and DQ.
bool CpuHasAvx512();
// The set chosen once for this processor.
const FftKernels& SelectedFftKernels();
