/*
 * Detects processor features once and hands out the widest FFT kernel set for the process.
 */
#include "dsp/fft_kernels.h"

bool CpuHasAvx2() {
    static const bool has = [] {
        // The feature data must be initialised before __builtin_cpu_supports is asked, and the
        // static runs this lambda only once.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

bool CpuHasAvx512() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512dq") != 0;
    }();
    return has;
}

// The widest set the processor runs; all give the same bits.
const FftKernels& SelectedFftKernels() {
    // The set is picked on the first call, and every later call returns the same reference.
    static const FftKernels& chosen = CpuHasAvx512() ? Avx512FftKernels()
                                      : CpuHasAvx2() ? Avx2FftKernels()
                                                     : ScalarFftKernels();
    return chosen;
}
