#pragma once
// In-place radix-2 forward FFT of complex blocks and spectral cross-correlation
// of a real block against a stored reference spectrum.
#include <cstdint>
#include <memory>

#include "dsp/complex_value.h"

class CFftPlan;

class CFftCorrelator {
public:
    CFftCorrelator();
    ~CFftCorrelator();
    CFftCorrelator(const CFftCorrelator&) = delete;
    CFftCorrelator& operator=(const CFftCorrelator&) = delete;

    // Replaces data[0 .. 2^k - 1] by its unscaled DFT, X[m] = sum x[n] e^(-2 pi i n m / N).
    // False (data untouched) for null data, k < 1, k > 31 (N must fit 32 bits), or a twiddle
    // table that cannot be allocated; the next call then tries again.
    bool Transform(ComplexValue* data, int k);

    // out[t] = Im of the forward transform of (A conj S with re/im exchanged), that is
    // N * sum_n s[n] x[(n + t) mod N] for t < n, n = N/2 or maxCount when 0 < maxCount <= N/2.
    // block: 2^k reals, or null to reuse the block transformed by the last call.
    // False (out untouched) for null out/referenceSpectrum, k < 1, k > 31, or a failed
    // allocation; the next call then tries again.
    bool Correlate(const double* block, int k, const ComplexValue* referenceSpectrum, double* out,
                   std::uint32_t maxCount);

    // What the object holds now, for checks: the table's size and the work arrays.
    struct Snapshot {
        std::uint32_t size;                 // N of the twiddle table
        int log2Size;                       // its k; 0 = no table
        const ComplexValue* twiddles;       // the table, or null
        int corrLog2Size;                   // k of the work arrays; 0 = none
        const ComplexValue* blockSpectrum;  // transformed block of the last Correlate
        const ComplexValue* product;        // spectral product, then its transform
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot State() const {
        return {m_size, m_log2Size, m_twiddles, m_corrLog2Size, m_blockSpectrum, m_product};
    }

private:
    std::uint32_t m_size = 1;            // N for which the twiddle table was built
    int m_log2Size = 0;                  // k of the twiddle table; 0 = no table
    ComplexValue* m_twiddles = nullptr;  // W^1 .. W^(N/2-1), W = e^(-2 pi i / N)
    int m_corrLog2Size = 0;              // k of the two work arrays; 0 = none
    // The two work arrays are 64-byte aligned and released by the object (not delete[]).
    ComplexValue* m_blockSpectrum = nullptr;  // transformed block of the last Correlate
    ComplexValue* m_product = nullptr;        // spectral product, then its transform

    // Builds the twiddle table for 2^k points unless it is already there. On failure the
    // object has no table (as constructed) and false is returned. 1 <= k <= 31.
    bool PrepareTwiddles(int k);
    // Allocates the two zero-filled work arrays for 2^k points unless k is unchanged. On
    // failure the object has none and false is returned. 1 <= k <= 31.
    bool PrepareWorkArrays(int k);
    // The transform proper; the table and plan for k must be ready.
    void TransformPrepared(ComplexValue* data) const;

    // Per-stage twiddles and bit-reversal swaps for m_log2Size, built with the table.
    std::unique_ptr<CFftPlan> m_plan;
};
