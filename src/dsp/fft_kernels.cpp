#include "dsp/fft_kernels.h"

bool CpuHasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

const FftKernels& SelectedFftKernels() {
    static const FftKernels& chosen = CpuHasAvx2() ? Avx2FftKernels() : ScalarFftKernels();
    return chosen;
}
