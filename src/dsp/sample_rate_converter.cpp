#include "dsp/sample_rate_converter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "dsp/low_pass_design.h"

namespace {

// Pre-filter outputs handed to the resampler per call: the filter's scratch stays this
// small whatever the caller's block size.
constexpr std::size_t kFilterBlock = 8192;
constexpr std::size_t kMaxCount = 0xFFFFFFFFu;

// One pre-filter output: x[0] h[0] + x[1] h[1] + ... + x[taps-1] h[taps-1], summed in
// that order, each step rounded to double.
double FilterAt(const double* x, const double* h, std::size_t taps) {
    double y = x[0] * h[0];
    for (std::size_t j = 1; j < taps; ++j) y = y + x[j] * h[j];
    return y;
}

}  // namespace

CSampleRateConverter::CSampleRateConverter() = default;

HRESULT CSampleRateConverter::Start(std::uint32_t targetRate, std::uint32_t sourceRate,
                                    std::uint32_t preFilterLength) {
    // Everything is prepared aside first, so that a failure leaves the converter as it was.
    std::vector<double> taps;
    std::vector<double> window;
    std::vector<double> filtered;
    if (targetRate < sourceRate && preFilterLength > 0) {
        taps.resize(preFilterLength);
        const double cutoff =
            static_cast<double>(targetRate) / (2.0 * static_cast<double>(sourceRate));
        taps.resize(DesignLowPass(taps.data(), preFilterLength, cutoff));
        // Room for len - 1 held-back inputs and as many from the next block, so that
        // Process never allocates for them.
        window.reserve(2 * (taps.size() - 1));
        filtered.resize(kFilterBlock);
    }
    const HRESULT hr = m_resampler.SetRates(targetRate, sourceRate);
    if (Failed(hr)) return hr;
    m_resampler.Reset();
    m_taps = std::move(taps);
    m_window = std::move(window);
    m_filtered = std::move(filtered);
    m_output.clear();
    return S_OK;
}

// Stream position i counts from the first held-back input: positions below held are in
// m_window, the others at input[i - held] (m_window also holds the first inputs, so a
// position below held finds all its taps there). Filters positions [0, ready), at most
// available - i taps each, and appends their resampled values to m_output.
HRESULT CSampleRateConverter::FilterAndResample(const double* input, std::size_t held,
                                                std::size_t ready, std::size_t available) {
    m_output.clear();
    if (ready == 0) return S_OK;
    const std::size_t len = m_taps.size();
    const double ratio = m_resampler.State().ratio;
    // Each resampler call makes at most trunc(n R + 0.5) + 1 samples.
    double bound = 0.0;
    for (std::size_t at = 0; at < ready; at += kFilterBlock) {
        const auto n = static_cast<double>(std::min(kFilterBlock, ready - at));
        bound += std::trunc(n * ratio + 0.5) + 1.0;
    }
    if (!(bound <= static_cast<double>(kMaxCount))) return E_OUTOFMEMORY;
    m_output.reserve(static_cast<std::size_t>(bound));

    for (std::size_t at = 0; at < ready; at += kFilterBlock) {
        const std::size_t n = std::min(kFilterBlock, ready - at);
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t i = at + k;
            const double* x = i < held ? m_window.data() + i : input + (i - held);
            m_filtered[k] = FilterAt(x, m_taps.data(), std::min(len, available - i));
        }
        const double* out = nullptr;
        std::uint32_t count = 0;
        const HRESULT hr =
            m_resampler.Process(m_filtered.data(), static_cast<std::uint32_t>(n), &out, &count);
        if (Failed(hr)) return hr;
        m_output.insert(m_output.end(), out, out + count);
    }
    return S_OK;
}

HRESULT CSampleRateConverter::Deliver(const double** out, std::uint32_t* count) const {
    if (m_output.size() > kMaxCount) return E_OUTOFMEMORY;
    *out = m_output.empty() ? nullptr : m_output.data();
    *count = static_cast<std::uint32_t>(m_output.size());
    return S_OK;
}

HRESULT CSampleRateConverter::Process(const double* input, std::uint32_t n, const double** out,
                                      std::uint32_t* count) {
    if (out == nullptr || count == nullptr || (input == nullptr && n > 0)) return E_POINTER;
    *out = nullptr;
    *count = 0;
    if (n == 0) return S_OK;
    if (m_taps.empty()) return m_resampler.Process(input, n, out, count);

    const std::size_t hold = m_taps.size() - 1;
    const std::size_t held = m_window.size();
    const std::size_t total = held + n;
    const std::size_t ready = total > hold ? total - hold : 0;  // outputs with all their taps
    m_window.insert(m_window.end(), input, input + std::min<std::size_t>(n, hold));
    HRESULT hr;
    try {
        hr = FilterAndResample(input, held, ready, total);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    // Hold back the last len - 1 positions (all of them while fewer have come).
    if (ready >= held) {
        m_window.assign(input + (ready - held), input + n);
    } else {
        // Fewer than len - 1 inputs came, so m_window holds every position.
        m_window.erase(m_window.begin(), m_window.begin() + static_cast<std::ptrdiff_t>(ready));
    }
    if (Failed(hr)) return hr;
    return Deliver(out, count);
}

HRESULT CSampleRateConverter::Flush(const double** out, std::uint32_t* count) {
    if (out == nullptr || count == nullptr) return E_POINTER;
    *out = nullptr;
    *count = 0;
    if (m_taps.empty()) return m_resampler.Flush(out, count);
    try {
        const std::size_t held = m_window.size();
        HRESULT hr = FilterAndResample(nullptr, held, held, held);
        m_window.clear();
        if (Failed(hr)) return hr;
        const double* tail = nullptr;
        std::uint32_t tailCount = 0;
        hr = m_resampler.Flush(&tail, &tailCount);
        if (Failed(hr)) return hr;
        m_output.insert(m_output.end(), tail, tail + tailCount);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return Deliver(out, count);
}

namespace {

HRESULT Convert(std::unique_ptr<double[]>* samples, std::uint32_t* count, std::uint32_t targetRate,
                std::uint32_t sourceRate, std::uint32_t preFilterLength) {
    // Everything that can fail before the buffer is consumed comes first: the resampler
    // and the pre-filter throw std::bad_alloc, the rates may be refused.
    CSampleRateConverter converter;
    HRESULT hr = converter.Start(targetRate, sourceRate, preFilterLength);
    if (Failed(hr)) return hr;

    // From here on the input buffer is consumed whatever happens.
    const double* main = nullptr;
    std::uint32_t mainCount = 0;
    hr = converter.Process(samples->get(), *count, &main, &mainCount);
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
    hr = converter.Flush(&tail, &tailCount);
    if (Failed(hr)) return hr;

    const std::uint64_t total = std::uint64_t{mainCount} + tailCount;
    if (total > kMaxCount) return E_OUTOFMEMORY;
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
