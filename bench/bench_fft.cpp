// Speed of the transform and the correlation at the detector's default size (2^13 points),
// against FFTW's complex forward transform of the same size as the yardstick of the run.
// Read the figures as ratios: BM_Transform/13 over BM_FftwC2C/13.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstring>
#include <random>
#include <vector>

#include "dsp/aligned_memory.h"
#include "dsp/fft_correlator.h"
#include "dsp/fft_kernels.h"
#include "dsp/fft_plan.h"

namespace {

// Repeated in-place transforms grow the values by about sqrt(N) each; the input is
// restored every kRefresh iterations, outside the timing, long before they could overflow.
constexpr int kRefresh = 32;

std::vector<ComplexValue> RandomComplex(std::size_t n) {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<ComplexValue> v(n);
    for (auto& c : v) c = {dist(rng), dist(rng)};
    return v;
}

// The data sits on a 64-byte boundary, as FFTW's own buffer does below (a buffer 16 bytes
// off a 32-byte boundary costs the vector loads about 15 %).
void BM_Transform(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0));
    const std::size_t n = std::size_t{1} << k;
    const auto source = RandomComplex(n);
    const auto data = MakeAlignedArray<ComplexValue>(n);
    std::memcpy(data.get(), source.data(), n * sizeof(ComplexValue));
    CFftCorrelator fft;
    fft.Transform(data.get(), k);  // table built outside the timing
    int i = 0;
    for (auto _ : state) {
        if (++i % kRefresh == 0) {
            state.PauseTiming();
            std::memcpy(data.get(), source.data(), n * sizeof(ComplexValue));
            state.ResumeTiming();
        }
        fft.Transform(data.get(), k);
        benchmark::DoNotOptimize(data.get());
        benchmark::ClobberMemory();
    }
}

// One kernel set directly, whichever the correlator picks, for comparison between sets;
// skipped when the processor cannot run it.
void TransformWith(benchmark::State& state, const FftKernels& kernels, bool supported) {
    if (!supported) {
        state.SkipWithError("the processor cannot run this kernel set");
        return;
    }
    const int k = static_cast<int>(state.range(0));
    const std::size_t n = std::size_t{1} << k;
    const auto source = RandomComplex(n);
    const auto data = MakeAlignedArray<ComplexValue>(n);
    std::memcpy(data.get(), source.data(), n * sizeof(ComplexValue));
    CFftCorrelator fft;
    fft.Transform(data.get(), k);
    const auto plan = CFftPlan::Create(k, fft.State().twiddles);
    int i = 0;
    for (auto _ : state) {
        if (++i % kRefresh == 0) {
            state.PauseTiming();
            std::memcpy(data.get(), source.data(), n * sizeof(ComplexValue));
            state.ResumeTiming();
        }
        kernels.transform(data.get(), *plan);
        benchmark::DoNotOptimize(data.get());
        benchmark::ClobberMemory();
    }
}

void BM_TransformScalar(benchmark::State& state) {
    TransformWith(state, ScalarFftKernels(), true);
}

void BM_TransformAvx2(benchmark::State& state) {
    TransformWith(state, Avx2FftKernels(), CpuHasAvx2());
}

void BM_TransformAvx512(benchmark::State& state) {
    TransformWith(state, Avx512FftKernels(), CpuHasAvx512());
}

void BM_FftwC2C(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0));
    const int n = 1 << k;
    const auto source = RandomComplex(static_cast<std::size_t>(n));
    fftw_complex* data = fftw_alloc_complex(static_cast<std::size_t>(n));
    fftw_plan plan = fftw_plan_dft_1d(n, data, data, FFTW_FORWARD, FFTW_MEASURE);
    std::memcpy(data, source.data(), sizeof(ComplexValue) * n);
    int i = 0;
    for (auto _ : state) {
        if (++i % kRefresh == 0) {
            state.PauseTiming();
            std::memcpy(data, source.data(), sizeof(ComplexValue) * n);
            state.ResumeTiming();
        }
        fftw_execute(plan);
        benchmark::DoNotOptimize(data);
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(plan);
    fftw_free(data);
}

// One analysis step: transform of a real block, spectral product, second transform.
void BM_Correlate(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0));
    const std::size_t n = std::size_t{1} << k;
    const auto raw = RandomComplex(n);
    std::vector<double> block(n);
    for (std::size_t i = 0; i < n; ++i) block[i] = raw[i].re;
    std::vector<ComplexValue> reference(n, ComplexValue{0.0, 0.0});
    for (std::size_t i = 0; i < n / 2; ++i) reference[i] = {raw[i].im, 0.0};
    CFftCorrelator fft;
    fft.Transform(reference.data(), k);
    std::vector<double> out(n / 2);
    for (auto _ : state) {
        fft.Correlate(block.data(), k, reference.data(), out.data(),
                      static_cast<std::uint32_t>(n / 2));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_Transform)->Arg(13);
BENCHMARK(BM_TransformScalar)->Arg(13);
BENCHMARK(BM_TransformAvx2)->Arg(13);
BENCHMARK(BM_TransformAvx512)->Arg(13);
BENCHMARK(BM_FftwC2C)->Arg(13);
BENCHMARK(BM_Correlate)->Arg(13);

BENCHMARK_MAIN();
