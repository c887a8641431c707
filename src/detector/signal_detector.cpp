// CSignalDetector: construction, parameters, device choice and the sample list.
#include "detector/signal_detector.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

#include "detector/threshold_rule.h"
#include "samples/sample_loader.h"

namespace {

// Allocates `count` zeroed doubles, or returns null when the byte size does not fit
// in 32 bits or memory runs out. The 32-bit limit keeps every byte count of the
// analysis buffers representable in the unsigned 32-bit arithmetic of the analysis.
std::unique_ptr<double[]> AllocateZeroed(std::uint64_t count) {
    // The byte limit allows at most 536,870,911 doubles. The window of 2 × 2^28 doubles is 2^32
    // bytes and is refused, which is why every digit from 28 on fails. Zero counts are refused
    // too.
    if (count == 0 || count * sizeof(double) > 0xFFFFFFFFull) {
        return nullptr;
    }
    std::unique_ptr<double[]> values(new (std::nothrow) double[static_cast<std::size_t>(count)]);
    if (values) {
        // nothrow array new leaves doubles uninitialized, so they are zeroed explicitly.
        std::fill_n(values.get(), static_cast<std::size_t>(count), 0.0);
    }
    return values;
}

}  // namespace

CSignalDetector::CSignalDetector(std::shared_ptr<ICaptureSystem> captureSystem)
    : m_captureSystem(std::move(captureSystem)) {
    // Without a capture system the device lists stay empty, and SelectDevice never finds a name.
    if (m_captureSystem) {
        // The listing's own result is not used: whatever devices were reported stay.
        m_captureSystem->EnumerateDevices(
            [this](const std::string& identifier, const std::string& description) {
                return OnCaptureDeviceFound(identifier, description);
            });
    }
}

CSignalDetector::~CSignalDetector() {
    // Capture is stopped and any lingering thread joined before the device, the sample list and
    // the buffers are released.
    StopCapture();
    JoinLingeringThread();
    m_captureDevice.reset();
    ClearSamples();
}

bool CSignalDetector::OnCaptureDeviceFound(const std::string& identifier,
                                           const std::string& description) {
    // Descriptions and identifiers are appended in step, so the same index refers to one device in
    // both lists.
    m_deviceNames.push_back(description);
    m_deviceIds.push_back(identifier);
    return true;
}

bool CSignalDetector::SetParameters(std::uint32_t sampleRate, std::uint32_t analysisDigit,
                                    std::uint32_t thresholdPercent, std::uint32_t lowFrequency,
                                    std::uint32_t lowPassFilterSize,
                                    std::uint32_t powerRecalcRate) {
    // Samples and buffers are dropped and the analysis state reset before validation, so even a
    // refused call leaves no samples and no buffers.
    ClearSamples();

    m_prevBoundarySquare = 0.0;
    m_lowPassFilterSize = lowPassFilterSize;
    m_powerRecalcPhase = 0;
    m_windowFill = 0;
    m_windowStart = 0;
    m_firstHalfCarried = false;
    m_enabledSampleCount = 0;
    m_analysisDigit = analysisDigit;
    m_lowFrequency = lowFrequency;
    m_powerRecalcRate = powerRecalcRate;

    // On refusal the digit, filter size, corner and recalc rate above are already stored, but the
    // rate, interval size and threshold keep their earlier values.
    if (FirstBrokenDetectorRule(sampleRate, analysisDigit, thresholdPercent, lowFrequency,
                                lowPassFilterSize)) {
        return false;
    }

    // Digits of 32 and above have no 32-bit interval size; they fail the allocation
    // below like every digit from 28 on.
    const std::uint64_t interval = analysisDigit < 32 ? (1ull << analysisDigit) : 0;
    m_intervalSize = static_cast<std::uint32_t>(interval);
    m_captureFormat.nSamplesPerSec = sampleRate;
    // Bytes per second are bytes per frame times frames per second: with 2-byte frames at 8000 Hz,
    // 16,000.
    m_captureFormat.nAvgBytesPerSec = m_captureFormat.nBlockAlign * sampleRate;
    m_thresholdFraction = ThresholdFraction(thresholdPercent);

    m_highPass =
        DesignHighPass(static_cast<double>(lowFrequency) / static_cast<double>(sampleRate), 1.0);
    m_highPassState = BiquadState{};

    if (interval == 0) {
        return false;
    }
    m_window = AllocateZeroed(2 * interval);
    // A failed allocation keeps any buffer already made, but the false result means the parameters
    // are not usable.
    if (!m_window) {
        return false;
    }
    m_correlation = AllocateZeroed(interval);
    if (!m_correlation) {
        return false;
    }
    m_windowPower = AllocateZeroed(interval);
    return m_windowPower != nullptr;
}

bool CSignalDetector::SelectDevice(const std::string& description) {
    for (std::size_t i = 0; i < m_deviceNames.size(); ++i) {
        // With duplicate descriptions, the first one listed is chosen.
        if (m_deviceNames[i] == description) {
            m_deviceIndex = static_cast<std::int32_t>(i);
            return true;
        }
    }
    return false;
}

void CSignalDetector::SelectRecordingInput() {
    m_recordingInput = true;
}

std::int32_t CSignalDetector::AddSample(const std::string& path) {
    if (!InputSelected()) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(m_sampleListLock);
    std::unique_ptr<CSoundSample> sample(new (std::nothrow) CSoundSample);
    if (!sample) {
        return -1;
    }
    // The id is taken before loading, so a failed load still uses one up; ids are not reused by
    // this detector.
    sample->m_id = ++m_lastSampleId;
    const HRESULT hr = LoadSample(sample.get(), path, m_captureFormat.nSamplesPerSec,
                                  m_analysisDigit, m_lowPassFilterSize, m_lowFrequency);
    if (hr != S_OK) {
        return -1;
    }
    // The id is read here because AppendSample moves the sample out of its pointer.
    const std::int32_t id = sample->m_id;
    // A list that cannot grow deletes the sample like a failed load.
    return AppendSample(sample) ? id : -1;
}

std::int32_t CSignalDetector::AddPreparedSample(std::unique_ptr<CSoundSample> sample) {
    if (!InputSelected() || !sample) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(m_sampleListLock);
    sample->m_id = ++m_lastSampleId;
    const std::int32_t id = sample->m_id;
    return AppendSample(sample) ? id : -1;
}

bool CSignalDetector::AppendSample(std::unique_ptr<CSoundSample>& sample) {
    // Room in both lists first, so they never differ in length.
    try {
        m_samples.reserve(m_samples.size() + 1);
        // Both reserves target m_samples.size() + 1, taken before any push, so the two push_backs
        // below cannot throw and the lists stay equal in length.
        m_sampleReports.reserve(m_samples.size() + 1);
    } catch (const std::bad_alloc&) {
        // On failure the caller's pointer still owns the sample, which is destroyed when it goes
        // out of scope.
        return false;
    }
    m_samples.push_back(std::move(sample));
    m_sampleReports.emplace_back();
    return true;
}

bool CSignalDetector::RemoveSample(std::int32_t id) {
    if (!InputSelected()) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_sampleListLock);
    auto found =
        std::find_if(m_samples.begin(), m_samples.end(),
                     [id](const std::unique_ptr<CSoundSample>& s) { return s && s->m_id == id; });
    if (found == m_samples.end()) {
        return false;
    }
    // The report at the same position is erased first, while `found` is still a valid iterator for
    // computing that position.
    m_sampleReports.erase(m_sampleReports.begin() + (found - m_samples.begin()));
    m_samples.erase(found);
    return true;
}

const CSoundSample& CSignalDetector::Sample(std::size_t index) const {
    if (index >= m_samples.size() || !m_samples[index]) {
        // Both an index past the end and an empty slot throw instead of returning a reference.
        throw std::invalid_argument("CSignalDetector::Sample: no sample at this index");
    }
    return *m_samples[index];
}

void CSignalDetector::SetSampleActive(std::size_t index, bool active) {
    if (index >= m_samples.size() || !m_samples[index]) {
        throw std::invalid_argument("CSignalDetector::SetSampleActive: no sample at this index");
    }
    // Stored as 1 or 0 rather than as bool.
    m_samples[index]->m_active = active ? 1 : 0;
}

void CSignalDetector::ClearSamples() {
    m_samples.clear();
    // shrink_to_fit releases the capacity too; the analysis buffers are freed as well, so
    // SetParameters must succeed again before any analysis.
    m_samples.shrink_to_fit();
    m_sampleReports.clear();
    m_sampleReports.shrink_to_fit();
    m_correlation.reset();
    m_window.reset();
    m_windowPower.reset();
}
