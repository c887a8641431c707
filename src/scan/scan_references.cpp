/*
 * Holds the prepared references and loads them into a detector. The first reference goes through
 * PrepareDetectionRun as the run's sample, and each further one is added with AddSample and
 * enabled by its list index. Per-sample reporting is turned on when there are several. Prepare
 * must succeed before Load, which refuses an empty set, and Described then reads back each loaded
 * sample's start lag.
 */
#include "scan/scan_references.h"

#include "scan/setup_messages.h"

// Earlier lists are dropped first; on failure, the references prepared before the bad path stay in
// the lists.
bool CScanReferences::Prepare(const std::vector<std::string>& paths, std::string* error) {
    m_names.clear();
    m_images.clear();
    for (const std::string& path : paths) {
        auto image = std::make_unique<CReferenceImage>();
        if (!image->Prepare(path, error)) return false;
        m_names.push_back(path);
        m_images.push_back(std::move(image));
    }
    return true;
}

bool CScanReferences::Load(CSignalDetector& detector, const DetectorParameters& p, RunInput input,
                           std::string* error) const {
    if (m_images.empty()) {
        *error = "no reference";
        return false;
    }
    // Every further reference holds a spectrum of its own: a set that would take more
    // than a run may is refused, like a too long interval, before anything is loaded.
    const auto count = static_cast<std::uint32_t>(Count());
    // The memory check runs only when FirstBrokenDetectorRule finds nothing, so a parameter that
    // breaks a rule is left for PrepareDetectionRun to report.
    if (count > 1 && !FirstBrokenDetectorRule(p) &&
        DetectorMemoryBytes(static_cast<std::uint32_t>(p.analysisDigit),
                            static_cast<std::uint32_t>(p.lowPassFilterSize),
                            count) > DetectorMemoryBudget()) {
        *error = MessageLine(RunSetupMessageId(RunSetup::InvalidParameters)) + " (" +
                 RefusedParameter(p, count) + ")";
        return false;
    }
    std::int32_t sampleId = -1;
    DetectorParameters loading = p;
    // Only the copy points at the first reference's loader path; p keeps the values it was given.
    loading.samplePath = LoaderPath(0);
    const RunSetup setup = PrepareDetectionRun(detector, loading, input, &sampleId);
    switch (setup) {
        case RunSetup::Ready:
            break;
        case RunSetup::DeviceNotFound:
            *error = MessageLine(RunSetupMessageId(setup)) + " (" + p.deviceName + ")";
            return false;
        case RunSetup::SampleNotLoaded:
            *error = Name(0) + ": " + MessageLine(RunSetupMessageId(setup));
            return false;
        case RunSetup::InvalidParameters:
            *error = MessageLine(RunSetupMessageId(setup)) + " (" + RefusedParameter(p) + ")";
            return false;
        default:
            *error = MessageLine(RunSetupMessageId(setup));
            return false;
    }
    for (std::size_t i = 1; i < Count(); ++i) {
        if (detector.AddSample(LoaderPath(i)) == -1) {
            *error = Name(i) + ": " + MessageLine(RunSetupMessageId(RunSetup::SampleNotLoaded));
            return false;
        }
        // Each added reference is enabled under its index in this list.
        detector.SetSampleActive(i, true);
    }
    // A single reference keeps per-sample reporting off.
    detector.SetReportPerSample(Count() > 1);
    return true;
}

std::vector<ScanReference> CScanReferences::Described(const CSignalDetector& detector) const {
    std::vector<ScanReference> described;
    // The loop is bounded by both counts, so a detector holding fewer samples than there are
    // references yields a shorter list.
    for (std::size_t i = 0; i < Count() && i < detector.SampleCount(); ++i) {
        described.push_back(ScanReference{Name(i), detector.Sample(i).m_startLag});
    }
    return described;
}
