#pragma once
// Converts mono doubles from a source rate to a target rate (Hz): an anti-alias
// pre-filter when the rate goes down, then CResampler. CSampleRateConverter streams
// (blocks in, converted samples out, a flush at the end); ConvertSampleRate is the
// one-shot call built on it, so the two give the same samples bit for bit however the
// signal is cut into blocks.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/result_codes.h"
#include "dsp/resampler.h"

class CSampleRateConverter {
public:
    // Converts at equal rates, without pre-filter, until Start. Throws std::bad_alloc
    // when the resampler's branch table cannot be allocated.
    CSampleRateConverter();
    CSampleRateConverter(const CSampleRateConverter&) = delete;
    CSampleRateConverter& operator=(const CSampleRateConverter&) = delete;

    // Begins a run from sourceRate to targetRate (Hz). When targetRate < sourceRate the
    // pre-filter is a Kaiser-windowed sinc low-pass with its cutoff at the target Nyquist
    // frequency, of preFilterLength taps (one less when even, none when 0). It looks
    // forward, output i reading inputs i .. i + len - 1, so it advances the signal by
    // (len - 1) / 2 source samples; the last len - 1 outputs of the run use the taps
    // that remain, without renormalisation. E_INVALIDARG for a zero rate, E_OUTOFMEMORY
    // when the resampler refuses the ratio (its delay would not fit 32 bits); throws
    // std::bad_alloc when the pre-filter cannot be allocated. The converter is unchanged
    // on failure.
    HRESULT Start(std::uint32_t targetRate, std::uint32_t sourceRate,
                  std::uint32_t preFilterLength);

    // Where the run's output sample 0 lies in the source, in source samples: output j is
    // the source near j * sourceRate / targetRate + Origin(). The resampler's origin
    // (CResampler::Origin) plus the pre-filter's advance of (len - 1) / 2 when it is used.
    double Origin() const {
        const double advance = m_taps.empty() ? 0.0 : 0.5 * static_cast<double>(m_taps.size() - 1);
        return m_resampler.Origin() + advance;
    }

    // Converts input[0 .. n-1], the next samples of the run. On S_OK *out/*count give the
    // converted samples completed so far (null and 0 when none), valid until the next
    // call. The pre-filter holds back the last len - 1 inputs until later ones or Flush
    // complete them. E_POINTER for null out/count or null input with n > 0;
    // E_OUTOFMEMORY when an array cannot grow (the run is then lost: Start again).
    HRESULT Process(const double* input, std::uint32_t n, const double** out, std::uint32_t* count);

    // Ends the run: the held-back inputs through the pre-filter, then the resampler's
    // tail (its delay, fed with zeros). Results and errors as for Process.
    HRESULT Flush(const double** out, std::uint32_t* count);

private:
    HRESULT FilterAndResample(const double* input, std::size_t held, std::size_t ready,
                              std::size_t available);
    HRESULT Deliver(const double** out, std::uint32_t* count) const;

    CResampler m_resampler;
    std::vector<double> m_taps;      // pre-filter, odd length len; empty when not used
    std::vector<double> m_window;    // held-back inputs, then the next block's first len - 1
    std::vector<double> m_filtered;  // one block of pre-filter outputs
    std::vector<double> m_output;    // converted samples of one call, when pre-filtering
};

// On S_OK *samples is replaced by a new array of *count converted values (null and 0
// when the result is empty). E_POINTER for a null samples, *samples or count;
// E_INVALIDARG for a zero rate, preFilterLength or count (buffer untouched);
// E_OUTOFMEMORY when an allocation fails (buffer untouched when that happens before
// the conversion starts, released and *count 0 after).
HRESULT ConvertSampleRate(std::unique_ptr<double[]>* samples, std::uint32_t* count,
                          std::uint32_t targetRate, std::uint32_t sourceRate,
                          std::uint32_t preFilterLength);
