#include "dsp/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "dsp/low_pass_design.h"

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kMaxUint32 = 4294967295.0;
constexpr std::uint32_t kMaxDelayCount = 0xFFFFFFFFu;
}  // namespace

CResampler::CResampler() {
    DesignPrototype();
    Reset();
}

void CResampler::DesignPrototype() {
    const int l = m_phaseCount;
    const double p = m_passbandPercent;
    const double a = m_attenuationDb;
    // Transition width as a fraction of the prototype rate (L x source rate): 0.0015.
    const double delta = (200.0 - p) / (200.0 * l) - p / (200.0 * l);
    double beta = 0.0;
    if (a >= 50.0)
        beta = 0.1102 * (a - 8.71);
    else if (a >= 21.0)
        beta = 0.5842 * std::pow(a - 21.0, 0.4) + 0.07886 * (a - 21.0);
    const int m1 = static_cast<int>((a - 8.0) / (28.72 * delta));
    int m = (2 * m1 + 1) / l;
    if (m % 2 == 0) ++m;
    const int h = m * l / 2;
    m_tapsPerPhase = m;

    // Prototype of M L taps, symmetric about h[H] = 1, with h[0] = 0.
    std::vector<double> proto(static_cast<std::size_t>(m) * l, 0.0);
    const double i0Beta = BesselI0(beta);
    for (int j = 1; j < h; ++j) {
        const int n = h - j;
        const double r = static_cast<double>(n) / h;
        proto[j] = (l * std::sin(kPi * n / l) / (kPi * n)) *
                   (BesselI0(beta * std::sqrt(1.0 - r * r)) / i0Beta);
    }
    proto[h] = 1.0;
    for (int k = 1; k < h; ++k) proto[h + k] = proto[h - k];

    m_phases = std::make_unique<double[]>(static_cast<std::size_t>(m) * l);
    for (int branch = 0; branch < l; ++branch)
        for (int c = 0; c < m; ++c)
            m_phases[static_cast<std::size_t>(branch) * m + c] =
                proto[static_cast<std::size_t>(c) * l + branch];
    m_history = std::make_unique<double[]>(m);
}

bool CResampler::DelayFor(double ratio, std::uint32_t* delay) const {
    const double d = m_tapsPerPhase * ratio * 0.5 + 0.5;
    if (!(d >= 0.0 && d < kMaxUint32 + 1.0)) return false;
    *delay = static_cast<std::uint32_t>(d);
    return true;
}

HRESULT CResampler::SetRates(std::uint32_t outputRate, std::uint32_t inputRate) {
    if (outputRate == 0 || inputRate == 0) return E_INVALIDARG;
    const double ratio = static_cast<double>(outputRate) / static_cast<double>(inputRate);
    std::uint32_t delay = 0;
    if (!DelayFor(ratio, &delay)) return E_OUTOFMEMORY;
    double* history = new (std::nothrow) double[m_tapsPerPhase]();
    if (history == nullptr) return E_OUTOFMEMORY;
    m_history.reset(history);
    m_ratio = ratio;
    m_step = m_phaseCount / ratio;
    m_delay = delay;
    return S_OK;
}

void CResampler::Reset() {
    std::uint32_t delay = 0;
    if (DelayFor(m_ratio, &delay))  // always fits: SetRates accepted this ratio
        m_delay = delay;
    m_position = 0.0;
    std::memset(m_history.get(), 0, sizeof(double) * m_tapsPerPhase);
    m_skipping = true;
    m_delayCount = 0;
    m_flushZeros.reset();
    m_output.reset();
    m_outputCapacity = 0;
    m_flushed = false;
}

HRESULT CResampler::Process(const double* input, std::uint32_t n, const double** out,
                            std::uint32_t* count) {
    if (out == nullptr || count == nullptr || (input == nullptr && n > 0)) return E_POINTER;
    *out = nullptr;
    *count = 0;

    const double needed = std::trunc(n * m_ratio + 0.5) + 1.0;
    if (!(needed <= kMaxUint32)) return E_OUTOFMEMORY;
    const auto capacity = static_cast<std::uint32_t>(needed);
    if (capacity > m_outputCapacity) {
        m_output.reset();
        m_outputCapacity = 0;
        double* grown = new (std::nothrow) double[capacity]();
        if (grown == nullptr) return E_OUTOFMEMORY;
        m_output.reset(grown);
        m_outputCapacity = capacity;
    }

    const int m = m_tapsPerPhase;
    const double l = m_phaseCount;
    double* history = m_history.get();
    double* output = m_output.get();
    std::uint32_t produced = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const double x = input[i];
        // trunc(position + 0.5) < L, compared in double so a huge step cannot overflow an int.
        while (m_position + 0.5 < l && produced < m_outputCapacity) {
            const auto idx = static_cast<std::size_t>(m_position + 0.5);
            const double* branch = m_phases.get() + idx * m;
            // Oldest input first, the newest (branch[0] x) last.
            double sum = 0.0;
            for (int k = 0; k < m - 1; ++k) sum += branch[m - 1 - k] * history[k];
            sum += branch[0] * x;
            output[produced++] = sum;
            m_position += m_step;
        }
        m_position -= l;
        if (m > 1) {
            std::memmove(history, history + 1, sizeof(double) * (m - 2));
            history[m - 2] = x;
        }
    }

    if (m_skipping) {
        // Counted in 64 bits: D plus one call's output may exceed 32 bits.
        const std::uint64_t total = std::uint64_t{m_delayCount} + produced;
        m_delayCount = total > kMaxDelayCount ? kMaxDelayCount : static_cast<std::uint32_t>(total);
        if (total > m_delay) {
            m_skipping = false;
            const auto keep = static_cast<std::uint32_t>(total - m_delay);  // <= produced
            *out = output + (produced - keep);
            *count = keep;
        }
        return S_OK;
    }
    *out = produced > 0 ? output : nullptr;
    *count = produced;
    return S_OK;
}

HRESULT CResampler::Flush(const double** out, std::uint32_t* count) {
    if (out == nullptr || count == nullptr) return E_POINTER;
    *out = nullptr;
    *count = 0;
    m_flushed = true;
    if (m_delay == 0) return S_OK;
    // The tail is what D zeros fed through Process return, cut to its first D samples.
    // Those D zeros make about D·R outputs, D·R - D of them thrown away: for a large
    // upsampling ratio R that is quadratic (12.5·R² samples). Process streams, so the
    // zeros go in a block at a time and feeding stops once D samples are kept; the kept
    // samples are the same as from one call.
    const double perZero = m_ratio > 1.0 ? m_ratio : 1.0;
    const std::uint32_t block = static_cast<std::uint32_t>(
        std::fmin(static_cast<double>(m_delay), std::fmax(1.0, std::floor(65536.0 / perZero))));
    // Sized for this flush: SetRates may have changed D since an earlier one.
    m_flushZeros.reset(new (std::nothrow) double[block]());
    if (!m_flushZeros) return E_OUTOFMEMORY;
    std::unique_ptr<double[]> tail(new (std::nothrow) double[m_delay]);
    if (!tail) return E_OUTOFMEMORY;
    std::uint32_t fed = 0;
    std::uint32_t kept = 0;
    while (fed < m_delay && kept < m_delay) {
        const std::uint32_t n = std::min(block, m_delay - fed);
        const double* produced = nullptr;
        std::uint32_t producedCount = 0;
        const HRESULT hr = Process(m_flushZeros.get(), n, &produced, &producedCount);
        if (Failed(hr)) return hr;
        const std::uint32_t take = std::min(producedCount, m_delay - kept);
        if (take > 0) std::memcpy(tail.get() + kept, produced, sizeof(double) * take);
        kept += take;
        fed += n;
    }
    // The samples go back through m_output, which Process has grown to at least a
    // block's output; copy into it so the pointer keeps Process's lifetime rule.
    if (kept > m_outputCapacity) {
        double* grown = new (std::nothrow) double[kept]();
        if (grown == nullptr) return E_OUTOFMEMORY;
        m_output.reset(grown);
        m_outputCapacity = kept;
    }
    if (kept > 0) std::memcpy(m_output.get(), tail.get(), sizeof(double) * kept);
    *out = kept > 0 ? m_output.get() : nullptr;
    *count = kept;
    return S_OK;
}

CResampler::Snapshot CResampler::State() const {
    return Snapshot{m_phaseCount, m_tapsPerPhase,   m_passbandPercent, m_attenuationDb,
                    m_delay,      m_delayCount,     m_ratio,           m_step,
                    m_position,   m_outputCapacity, m_skipping,        m_flushed};
}

double CResampler::Coefficient(int branch, int tap) const {
    return m_phases[static_cast<std::size_t>(branch) * m_tapsPerPhase + tap];
}
