#pragma once
// Polyphase interpolator of the sample-rate converter (mono): 100 branches of a
// Kaiser-windowed sinc prototype designed for the source rate (60 dB, transition band
// 85 % .. 115 % of the source Nyquist frequency), nearest branch per output sample.
// The leading filter delay is dropped and the tail flushed with zeros, so the output
// stays in step with the input.
#include <cstdint>
#include <memory>

#include "base/result_codes.h"

class CResampler {
public:
    // Designs the prototype and resets; ratio 1 until SetRates. Throws std::bad_alloc
    // when the branch table cannot be allocated.
    CResampler();
    CResampler(const CResampler&) = delete;
    CResampler& operator=(const CResampler&) = delete;

    // R = outputRate / inputRate (Hz), step = L / R, D = trunc(M R / 2 + 0.5); the history
    // is reallocated and zeroed. E_INVALIDARG for a zero rate, E_OUTOFMEMORY when the
    // history cannot be allocated or D does not fit 32 bits; nothing changes on failure.
    HRESULT SetRates(std::uint32_t outputRate, std::uint32_t inputRate);

    // Starts a new run: D recomputed, phase 0, history zeroed, output and flush arrays
    // released, skipping on, not flushed.
    void Reset();

    // Filters input[0 .. n-1]. On S_OK *out/*count give the samples that survive the delay
    // trim (null and 0 when none); the pointer is valid until the next call.
    // E_POINTER for null out/count or null input with n > 0; E_OUTOFMEMORY when the output
    // array cannot grow (nothing consumed).
    HRESULT Process(const double* input, std::uint32_t n, const double** out, std::uint32_t* count);

    // Feeds D zeros through Process and returns at most D of its samples; marks flushed.
    HRESULT Flush(const double** out, std::uint32_t* count);

    // The scalar state, for inspection: the fixed design values, the rate set-up and
    // where the current run stands.
    struct Snapshot {
        int phaseCount;                // L, branches
        int tapsPerPhase;              // M, coefficients per branch
        double passbandPercent;        // passband edge, % of the source Nyquist frequency
        double attenuationDb;          // stop-band attenuation of the design
        std::uint32_t delay;           // D, leading output samples dropped
        std::uint32_t delayCount;      // outputs counted while dropping the delay
        double ratio;                  // R = output rate / input rate
        double step;                   // phase advance per output, prototype samples
        double position;               // running phase, prototype samples
        std::uint32_t outputCapacity;  // size of the reused output array, samples
        bool skipping;                 // the leading delay is still being dropped
        bool flushed;                  // the tail has been flushed
    };
    Snapshot State() const;

    // Coefficient tap (0 .. M-1) of branch (0 .. L-1), that is prototype sample
    // h[tap L + branch].
    double Coefficient(int branch, int tap) const;

    // Where output sample 0 lies in the input, in input samples: output j is the input
    // near j / R + Origin(). The prototype is centred M / 2 inputs back and the dropped
    // delay D is whole outputs, so Origin() = D / R - M / 2 (0.5 at equal rates).
    double Origin() const {
        return static_cast<double>(m_delay) / m_ratio - 0.5 * static_cast<double>(m_tapsPerPhase);
    }

private:
    // D for ratio, or false when it does not fit 32 bits.
    bool DelayFor(double ratio, std::uint32_t* delay) const;
    void DesignPrototype();

    std::unique_ptr<double[]> m_history;  // previous M-1 inputs, oldest first; last slot unused
    std::unique_ptr<double[]> m_phases;   // L rows of M coefficients; row p, column c = h[c L + p]
    int m_phaseCount = 100;               // L
    int m_tapsPerPhase = 0;               // M, odd (25)
    double m_passbandPercent = 85.0;      // passband edge, % of the source Nyquist frequency
    double m_attenuationDb = 60.0;        // stop-band attenuation used by the Kaiser formulas
    std::uint32_t m_delay = 0;            // D, leading output samples dropped
    std::uint32_t m_delayCount = 0;       // outputs counted while dropping the delay
    double m_ratio = 1.0;                 // R = output rate / input rate
    double m_step = 100.0;                // phase advance per output, L / R prototype samples
    double m_position = 0.0;              // running phase, prototype samples, >= -0.5
    std::unique_ptr<double[]> m_output;   // output array, reused; only grows
    std::uint32_t m_outputCapacity = 0;   // size of m_output in samples
    bool m_skipping = true;               // true while the leading delay is being dropped
    bool m_flushed = false;               // true once the tail has been flushed
    std::unique_ptr<double[]> m_flushZeros;  // a block of zeros (at most D) fed by Flush
};
