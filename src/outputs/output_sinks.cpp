/*
 * Builds the scan's sinks in a fixed order, owning those it makes and listing them, with the
 * caller's preview, as raw pointers in m_sinks. Clips also need each reference's used length, and
 * live input needs a ring of captured values sized by the clip sink.
 */
#include "outputs/output_sinks.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "outputs/clip_sink.h"
#include "outputs/csv_sink.h"
#include "outputs/json_sink.h"
#include "outputs/log_sink.h"
#include "outputs/text_sink.h"

namespace {

// Seconds of live input kept beyond what clips span: an event closes a few reports
// after its sound, and its clip is cut only then.
constexpr double kEventSlackSeconds = 30.0;

}  // namespace

COutputSinks::COutputSinks() = default;
COutputSinks::~COutputSinks() = default;

bool COutputSinks::Open(const OutputChoices& choices, const CScanReferences& references,
                        const DetectorParameters& p, bool live, IScanSink* preview,
                        FailFunction fail, std::string* error) {
    // JSON and text events exclude each other; without an event stream neither is made.
    if (choices.events != nullptr && choices.json) {
        m_json = std::make_unique<CJsonSink>(choices.events);
        m_sinks.push_back(m_json.get());
    } else if (choices.events != nullptr) {
        m_text = std::make_unique<CTextSink>(choices.events);
        m_sinks.push_back(m_text.get());
    }
    if (!choices.csvPath.empty()) {
        m_csv = std::make_unique<CCsvSink>();
        // A CSV that cannot be started ends Open with false and *error set by the sink.
        if (!m_csv->Open(choices.csvPath, references.Count() > 1, error)) return false;
        m_sinks.push_back(m_csv.get());
    }
    if (!choices.logPath.empty()) {
        m_log = std::make_unique<CLogSink>(choices.logPath);
        m_sinks.push_back(m_log.get());
    }
    if (preview != nullptr) m_sinks.push_back(preview);
    if (!choices.clipsFolder.empty()) {
        return OpenClips(choices, references, p, live, std::move(fail), error);
    }
    return true;
}

bool COutputSinks::OpenClips(const OutputChoices& choices, const CScanReferences& references,
                             const DetectorParameters& p, bool live, FailFunction fail,
                             std::string* error) {
    // The analysis uses each reference's first interval at most.
    const double interval = static_cast<double>(std::uint64_t{1} << p.analysisDigit) / p.sampleRate;
    std::vector<double> used;
    for (std::size_t i = 0; i < references.Count(); ++i) {
        // An unreadable reference gives 0 s.
        used.push_back(std::min(CClipSink::SoundSeconds(references.LoaderPath(i)), interval));
    }
    m_clips = std::make_unique<CClipSink>(choices.clipsFolder, choices.clipMarginSeconds,
                                          std::move(used), std::move(fail));
    m_sinks.push_back(m_clips.get());
    // Clips of file input are cut from the recording on disk, so no ring is made.
    if (!live) return true;
    // The last seconds of live input, for cutting clips once an event closes.
    const std::size_t values = m_clips->LiveValuesNeeded(p.sampleRate, kEventSlackSeconds);
    m_liveAudio = std::make_unique<CLiveAudio>(values);
    // Without room for the ring, Open fails rather than cutting live clips from nothing.
    if (!m_liveAudio->Ready()) {
        *error = "--clips: no memory to keep " + std::to_string(values) + " values of live input";
        return false;
    }
    m_clips->SetLiveAudio(m_liveAudio.get());
    return true;
}
