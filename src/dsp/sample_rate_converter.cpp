#include "dsp/sample_rate_converter.h"

#include <cstring>
#include <new>

#include "dsp/low_pass_design.h"
#include "dsp/resampler.h"

namespace {

// Forward-looking FIR in place: y[i] = x[i] h[0] + x[i+1] h[1] + ... while i + j < n.
// Each output reads only its own and later inputs, so overwriting x[i] is safe. The
// last len - 1 outputs use fewer taps, without renormalisation.
void ApplyPreFilter(double* x, std::uint32_t n, const double* h, std::uint32_t len) {
    for (std::uint32_t i = 0; i < n; ++i) {
        double y = x[i] * h[0];
        const std::uint32_t taps = (n - i < len) ? n - i : len;
        for (std::uint32_t j = 1; j < taps; ++j) y = y + x[i + j] * h[j];
        x[i] = y;
    }
}

HRESULT Convert(std::unique_ptr<double[]>* samples, std::uint32_t* count, std::uint32_t targetRate,
                std::uint32_t sourceRate, std::uint32_t preFilterLength) {
    const std::uint32_t n = *count;
    // Everything that can fail before the buffer is consumed comes first: the pre-filter's
    // taps and the resampler (whose constructor throws std::bad_alloc).
    std::unique_ptr<double[]> taps;
    std::uint32_t len = 0;
    if (targetRate < sourceRate) {
        taps.reset(new (std::nothrow) double[preFilterLength]);
        if (!taps) return E_OUTOFMEMORY;
        const double cutoff =
            static_cast<double>(targetRate) / (2.0 * static_cast<double>(sourceRate));
        len = DesignLowPass(taps.get(), preFilterLength, cutoff);
    }
    CResampler resampler;
    HRESULT hr = resampler.SetRates(targetRate, sourceRate);
    if (Failed(hr)) return hr;
    resampler.Reset();

    if (len > 0) ApplyPreFilter(samples->get(), n, taps.get(), len);
    taps.reset();

    // From here on the input buffer is consumed whatever happens.
    const double* main = nullptr;
    std::uint32_t mainCount = 0;
    hr = resampler.Process(samples->get(), n, &main, &mainCount);
    samples->reset();
    *count = 0;
    if (Failed(hr)) return hr;
    std::unique_ptr<double[]> mainCopy;
    if (mainCount > 0) {
        mainCopy.reset(new (std::nothrow) double[mainCount]);
        if (!mainCopy) return E_OUTOFMEMORY;
        std::memcpy(mainCopy.get(), main, sizeof(double) * mainCount);
    }

    const double* tail = nullptr;
    std::uint32_t tailCount = 0;
    hr = resampler.Flush(&tail, &tailCount);
    if (Failed(hr)) return hr;

    const std::uint64_t total = std::uint64_t{mainCount} + tailCount;
    if (total > 0xFFFFFFFFu) return E_OUTOFMEMORY;
    if (tailCount == 0) {
        *samples = std::move(mainCopy);
    } else {
        std::unique_ptr<double[]> result(new (std::nothrow) double[total]);
        if (!result) return E_OUTOFMEMORY;
        if (mainCount > 0) std::memcpy(result.get(), mainCopy.get(), sizeof(double) * mainCount);
        std::memcpy(result.get() + mainCount, tail, sizeof(double) * tailCount);
        *samples = std::move(result);
    }
    *count = static_cast<std::uint32_t>(total);
    return S_OK;
}

}  // namespace

HRESULT ConvertSampleRate(std::unique_ptr<double[]>* samples, std::uint32_t* count,
                          std::uint32_t targetRate, std::uint32_t sourceRate,
                          std::uint32_t preFilterLength) {
    if (samples == nullptr || !*samples || count == nullptr) return E_POINTER;
    if (sourceRate == 0 || targetRate == 0 || preFilterLength == 0 || *count == 0)
        return E_INVALIDARG;
    try {
        return Convert(samples, count, targetRate, sourceRate, preFilterLength);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;  // only raised before the buffer is consumed
    }
}
