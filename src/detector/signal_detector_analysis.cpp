// CSignalDetector: interval analysis and detection reports.
//
// The window holds the last 2N high-passed input values. Each time it is full, lag k
// (0 .. N-1) compares the N values starting at k with the first N prepared values of
// every enabled sample; then the window moves on by N. Nothing here allocates except
// one DetectionReport per report boundary.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "detector/signal_detector.h"
#include "detector/threshold_rule.h"
#include "dsp/pcm_decoder.h"

namespace {

// values[k] = sqrt(c^2 / (energy * power[k] * 4N^2)) with c = values[k], for k < n:
// |sum window[k+t] s[t]| / sqrt(energy * power[k]), since c carries a factor 2N from
// the unscaled transforms. Each operation is a single IEEE-rounded multiply, divide or
// square root in this order, so the two-lane form gives the plain loop's values.
void Similarities(double* values, const double* power, double energy, double fourNSquared,
                  std::uint32_t n) {
    std::uint32_t k = 0;
#if defined(__SSE2__)
    const __m128d e = _mm_set1_pd(energy);
    const __m128d scale = _mm_set1_pd(fourNSquared);
    for (; k + 2 <= n; k += 2) {
        const __m128d c = _mm_loadu_pd(values + k);
        const __m128d denominator = _mm_mul_pd(_mm_mul_pd(e, _mm_loadu_pd(power + k)), scale);
        _mm_storeu_pd(values + k, _mm_sqrt_pd(_mm_div_pd(_mm_mul_pd(c, c), denominator)));
    }
#endif
    for (; k < n; ++k) {
        const double c = values[k];
        values[k] = std::sqrt(c * c / (energy * power[k] * fourNSquared));
    }
}

// The largest |values[i]| for i < count, at least `peak`. Maximum is exact whatever
// the order, so the two-lane form with four accumulators gives the plain loop's value
// (decoded values are never NaN).
double PeakMagnitude(const double* values, std::uint32_t count, double peak) {
    std::uint32_t i = 0;
#if defined(__SSE2__)
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    __m128d m0 = _mm_set1_pd(peak);
    __m128d m1 = m0;
    __m128d m2 = m0;
    __m128d m3 = m0;
    for (; i + 8 <= count; i += 8) {
        m0 = _mm_max_pd(m0, _mm_and_pd(absMask, _mm_loadu_pd(values + i)));
        m1 = _mm_max_pd(m1, _mm_and_pd(absMask, _mm_loadu_pd(values + i + 2)));
        m2 = _mm_max_pd(m2, _mm_and_pd(absMask, _mm_loadu_pd(values + i + 4)));
        m3 = _mm_max_pd(m3, _mm_and_pd(absMask, _mm_loadu_pd(values + i + 6)));
    }
    const __m128d m = _mm_max_pd(_mm_max_pd(m0, m1), _mm_max_pd(m2, m3));
    peak = std::max(_mm_cvtsd_f64(m), _mm_cvtsd_f64(_mm_unpackhi_pd(m, m)));
#endif
    for (; i < count; ++i) {
        peak = std::max(peak, std::fabs(values[i]));
    }
    return peak;
}

}  // namespace

bool CSignalDetector::DecodeIntoWindow(const std::uint8_t* data, std::uint32_t bytes,
                                       std::uint32_t capacity) {
    const std::uint32_t frameBytes =
        m_captureFormat.nChannels * (m_captureFormat.wBitsPerSample / 8u);
    if (DecodePcm(&m_captureFormat, data, bytes, m_window.get() + m_windowFill, capacity) != S_OK) {
        return false;
    }
    // Same count DecodePcm wrote: whole frames, at most `capacity`.
    std::uint32_t count = bytes / frameBytes;
    if (count > capacity) {
        count = capacity;
    }
    // The input level of the reports, taken as decoded, before the high-pass.
    const double* fresh = m_window.get() + m_windowFill;
    std::uint32_t freshCount = count;
    if (m_firstHalfCarried && m_windowFill < m_intervalSize) {
        const std::uint32_t carried = std::min(count, m_intervalSize - m_windowFill);
        RaiseReportInputPeaks(PeakMagnitude(fresh, carried, 0.0));
        fresh += carried;
        freshCount -= carried;
    }
    m_newInputPeak = PeakMagnitude(fresh, freshCount, m_newInputPeak);
    // Every value is filtered once, when it arrives, with the state of the previous one
    // (or was, by the caller of ProcessFilteredBlock).
    if (m_filteredInput != nullptr) {
        const auto frame = static_cast<std::size_t>(data - m_filteredBlock) / frameBytes;
        std::memcpy(m_window.get() + m_windowFill, m_filteredInput + frame, count * sizeof(double));
    } else {
        ApplyBiquad(m_highPass, m_highPassState, m_window.get() + m_windowFill, count);
    }
    m_windowFill += count;
    return true;
}

bool CSignalDetector::ProcessBlock(const std::uint8_t* data, std::int32_t length) {
    // Without analysis buffers (no successful SetParameters) there is nowhere to put
    // the audio: refuse it like a block that arrives with no sample enabled.
    if (data == nullptr || length <= 0 || m_samples.empty() || m_enabledSampleCount <= 0 ||
        !m_window || !m_windowPower || !m_correlation) {
        return false;
    }
    const std::uint32_t frameBytes =
        m_captureFormat.nChannels * (m_captureFormat.wBitsPerSample / 8u);
    const std::uint32_t total = static_cast<std::uint32_t>(length);
    const std::uint32_t n = m_intervalSize;
    const std::size_t samplesAtEntry = m_samples.size();
    std::uint32_t consumed = 0;

    // While the rest of the block completes the window (unsigned 32-bit arithmetic;
    // 2N * frameBytes stays below 2^32 for every N that SetParameters accepts).
    while ((total - consumed) + m_windowFill * frameBytes >= 2 * n * frameBytes) {
        const std::uint32_t room = 2 * n - m_windowFill;
        if (!DecodeIntoWindow(data + consumed, total - consumed, room)) {
            return false;
        }
        // The input level of the reports (DetectionReport::inputPeak).
        m_intervalInputPeak = m_newInputPeak;
        m_newInputPeak = 0.0;
        RaiseReportInputPeaks(m_intervalInputPeak);
        m_firstHalfCarried = false;
        UpdateWindowPower();
        CorrelateInterval(samplesAtEntry);
        std::memcpy(m_window.get(), m_window.get() + n, n * sizeof(double));
        m_windowStart += n;
        consumed += room * frameBytes;
        m_windowFill = n;
    }
    if (consumed >= total) {
        return true;
    }
    // The rest fits below 2N by the loop condition; a trailing partial frame is ignored.
    return DecodeIntoWindow(data + consumed, total - consumed, 2 * n - m_windowFill);
}

bool CSignalDetector::ProcessFilteredBlock(const std::uint8_t* data, std::int32_t length,
                                           const double* filtered) {
    if (filtered == nullptr) return false;
    m_filteredInput = filtered;
    m_filteredBlock = data;
    const bool processed = ProcessBlock(data, length);
    m_filteredInput = nullptr;
    m_filteredBlock = nullptr;
    return processed;
}

void CSignalDetector::UpdateWindowPower() {
    const std::uint32_t n = m_intervalSize;
    const double* window = m_window.get();
    double* power = m_windowPower.get();
    if (m_powerRecalcPhase == 0) {
        double sum = 0.0;
        for (std::uint32_t i = 0; i < n; ++i) {
            sum += window[i] * window[i];
        }
        power[0] = sum;
    } else {
        // power[N-1] still holds the last span of the previous interval, which began at
        // the value now at index 0 minus one: slide it by one across the shift.
        power[0] = window[n - 1] * window[n - 1] + power[n - 1] - m_prevBoundarySquare;
    }
    for (std::uint32_t k = 1; k < n; ++k) {
        power[k] =
            window[n + k - 1] * window[n + k - 1] + power[k - 1] - window[k - 1] * window[k - 1];
    }
    m_prevBoundarySquare = window[n - 1] * window[n - 1];
    m_powerRecalcPhase += 1;
    if (m_powerRecalcPhase >= m_powerRecalcRate) {
        m_powerRecalcPhase = 0;
    }
}

void CSignalDetector::CorrelateInterval(std::size_t samplesAtEntry) {
    const std::uint32_t n = m_intervalSize;
    const int log2Transform = static_cast<int>(m_analysisDigit) + 1;
    const double floor = kPowerFloorPerValue * static_cast<double>(n);
    const double fourNSquared = 4.0 * static_cast<double>(n) * static_cast<double>(n);
    const double* power = m_windowPower.get();
    double* correlation = m_correlation.get();
    bool reused = false;

    for (std::size_t j = 0; j < samplesAtEntry && j < m_samples.size(); ++j) {
        const CSoundSample* sample = m_samples[j].get();
        // A spectrum built for another interval size would be read out of bounds.
        if (sample == nullptr || sample->m_active != 1 || sample->m_length != n) {
            continue;
        }
        std::fill_n(correlation, n, 0.0);
        if (!m_correlator.Correlate(reused ? nullptr : m_window.get(), log2Transform,
                                    sample->m_spectrum.get(), correlation, n)) {
            continue;
        }
        reused = true;
        const double energy = sample->m_power;
        const bool evaluable = energy > floor;
        if (evaluable) {
            // The correlation values are not needed once turned into similarities, so
            // they are replaced in place; weak lags get a value that is never read.
            Similarities(correlation, power, energy, fourNSquared, n);
        }

        // Worked on in a local copy, which the compiler can keep in registers.
        ReportAccumulator& slot = m_reportPerSample ? m_sampleReports[j] : m_report;
        ReportAccumulator acc = slot;
        for (std::uint32_t k = 0; k < n; ++k) {
            if (power[k] <= floor) {
                acc.weak = 1;
            } else if (evaluable) {
                const double similarity = correlation[k];
                if (acc.minSimilarity < 0.0 || similarity < acc.minSimilarity) {
                    acc.minSimilarity = similarity;
                }
                if (acc.maxSimilarity < 0.0 || similarity > acc.maxSimilarity) {
                    acc.maxSimilarity = similarity;
                    acc.maxLag = static_cast<std::int64_t>(m_windowStart + k);
                }
                if (ExceedsThreshold(similarity, m_thresholdFraction)) {
                    acc.detected = 1;
                }
            }
            acc.lagsSinceReport += 1;
            if (acc.lagsSinceReport >= m_lagsPerReport) {
                if (m_notifyWindow != nullptr) {
                    std::unique_ptr<DetectionReport> report(new (std::nothrow) DetectionReport);
                    if (report) {
                        report->minSimilarity = acc.minSimilarity;
                        report->maxSimilarity = acc.maxSimilarity;
                        report->detected = acc.detected;
                        report->weak = acc.weak;
                        report->inputPeak = acc.inputPeak;
                        report->peakLag = acc.maxLag;
                    }
                    m_notifyWindow->PostReport(static_cast<int>(j), std::move(report));
                }
                acc = ReportAccumulator{};
                acc.inputPeak = m_intervalInputPeak;
            }
        }
        slot = acc;
    }
}

void CSignalDetector::RaiseReportInputPeaks(double peak) {
    m_report.inputPeak = std::max(m_report.inputPeak, peak);
    for (ReportAccumulator& acc : m_sampleReports) {
        acc.inputPeak = std::max(acc.inputPeak, peak);
    }
}
