/*
 * Collects, per recording and per reference, what a scan reports, so that runs can be scored
 * against annotations. References are tied to annotation labels once, at the first BeginSource.
 * Each source then opens one entry per scored reference, and OnReport and OnEvent append maxima
 * and events to the open entries. EndSource replaces the expected length with the length actually
 * scanned and warns about annotations past the end. For a reference whose label no scanned
 * recording carries, only its events are counted.
 */
#include "tuning/tuning_recorder.h"

#include <algorithm>
#include <cstdio>

#include "tuning/reference_labels.h"

CTuningRecorder::CTuningRecorder(const CAnnotationSet& annotations,
                                 std::vector<std::string> recordings,
                                 std::vector<std::pair<std::string, std::string>> truthLabels,
                                 WarnFunction warn)
    : m_annotations(annotations),
      m_scanRecordings(std::move(recordings)),
      m_truthLabels(std::move(truthLabels)),
      m_warn(std::move(warn)) {}

void CTuningRecorder::TieReferences(const std::vector<ScanReference>& references) {
    m_tied = true;
    std::vector<std::string> names;
    for (const ScanReference& r : references) names.push_back(r.name);
    if (names.empty()) names.emplace_back();  // a source that names none has one
    auto labels = ReferenceLabels(names, m_truthLabels, &m_error);
    if (!labels) labels.emplace(names.size());  // scored as one would be: every annotation
    m_labels = std::move(*labels);
    // m_unscoredOf maps a reference index to its slot in m_unscored, or -1 when the reference is
    // scored.
    m_unscoredOf.assign(m_labels.size(), -1);
    for (std::size_t i = 0; i < m_labels.size(); ++i) {
        // A reference with no label is scored against every annotation, so it is never unscored.
        if (!m_labels[i]) continue;
        bool any = false;
        for (const std::string& recording : m_scanRecordings) {
            for (const Annotation& a : m_annotations.For(recording))
                any = any || a.label == *m_labels[i];
        }
        if (any) continue;
        m_unscoredOf[i] = static_cast<std::int64_t>(m_unscored.size());
        m_unscored.push_back(UnscoredReference{names[i], *m_labels[i], 0});
    }
}

void CTuningRecorder::BeginSource(const ScanSource& source) {
    if (!m_tied) TieReferences(source.references);
    m_firstEntry = m_recordings.size();
    m_entryOf.assign(m_labels.size(), -1);
    const double hours = source.expectedSeconds / 3600.0;  // until EndSource gives the length
    for (std::size_t i = 0; i < m_labels.size(); ++i) {
        if (m_unscoredOf[i] >= 0) continue;
        TuningRecording r;
        r.name = source.name;
        if (m_labels[i])
            r.reference = i < source.references.size() ? source.references[i].name : "";
        r.hours = hours;
        r.lagsPerReport = source.parameters.samplesPerPixel;
        r.sampleRate = source.parameters.sampleRate;
        for (const Annotation& a : m_annotations.For(source.name)) {
            // An unlabelled reference takes every annotation of the recording; a labelled one
            // takes only those with its label.
            if (!m_labels[i] || a.label == *m_labels[i]) r.annotations.push_back(a);
        }
        // One maximum per report: reserving the count the length implies keeps the
        // vector at 8 bytes a report instead of up to twice that from doubling.
        const double reports = hours * 3600.0 * r.sampleRate / std::max(r.lagsPerReport, 1);
        // For example, one hour at 48000 Hz with 480 samples per report reserves 360000 + 1
        // maxima.
        r.maxima.reserve(static_cast<std::size_t>(std::max(0.0, reports)) + 1);
        // m_entryOf is rebuilt for each source, so reports go only to the entries of the source
        // now open.
        m_entryOf[i] = static_cast<std::int64_t>(m_recordings.size());
        m_recordings.push_back(std::move(r));
    }
    m_open = true;
}

void CTuningRecorder::OnReport(const ScanReport& report) {
    // Reports that arrive outside BeginSource and EndSource, or for a reference index the source
    // does not have, are dropped.
    if (!m_open || report.reference >= m_entryOf.size()) return;
    const std::int64_t entry = m_entryOf[report.reference];
    if (entry >= 0) {
        m_recordings[static_cast<std::size_t>(entry)].maxima.push_back(report.report.maxSimilarity);
    }
}

void CTuningRecorder::OnEvent(const DetectionEvent& event) {
    if (!m_open || event.reference >= m_entryOf.size()) return;
    const std::int64_t entry = m_entryOf[event.reference];
    if (entry >= 0) {
        m_recordings[static_cast<std::size_t>(entry)].events.push_back(event);
    } else if (m_unscoredOf[event.reference] >= 0) {
        m_unscored[static_cast<std::size_t>(m_unscoredOf[event.reference])].events += 1;
    }
}

void CTuningRecorder::EndSource(double seconds) {
    if (!m_open) return;
    m_open = false;
    // False alarms per hour are counted over the audio actually scanned.
    for (std::size_t e = m_firstEntry; e < m_recordings.size(); ++e) {
        m_recordings[e].hours = seconds / 3600.0;
    }
    m_hours += seconds / 3600.0;
    ++m_scanned;
    // A source with no scored entries, or no warning callback, skips the check; the first test
    // also keeps m_firstEntry a valid index below.
    if (m_firstEntry == m_recordings.size() || !m_warn) return;
    // Annotations that begin after the audio ends can match nothing: most often times
    // written in milliseconds or for another recording.
    const std::string& name = m_recordings[m_firstEntry].name;
    const std::vector<Annotation>& all = m_annotations.For(name);
    const auto past = std::count_if(all.begin(), all.end(),
                                    [seconds](const Annotation& a) { return a.start > seconds; });
    if (past > 0) {
        char length[32];
        std::snprintf(length, sizeof length, "%.3f", seconds);
        m_warn(name + ": " + std::to_string(past) + " of its " + std::to_string(all.size()) +
               " annotations begin after its end (" + length +
               " s); are their times in seconds, and for this recording?");
    }
}
