/*
 * Fetches the audio around a detection event and hands it to a playback device. ReadStretch
 * chooses the source: a live run's kept 16-bit mono audio, or, for a replayed file, a window
 * running from a margin before the onset to a margin after the onset plus the reference length,
 * read one channel at a time and interleaved. Listen creates the playback through the factory on
 * first use and keeps it for later calls. SetPlayback and the destructor stop any current playback
 * first.
 */
#include "ui/clip_listener.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "recording/sound_file_reader.h"
#include "scan/onset.h"
#include "ui/run_events.h"

namespace {

// Frames decoded at a time.
constexpr std::size_t kBlockFrames = 8192;

std::int16_t ToInt16(double value) {
    // Scales by 32768 with rounding, then clamps: 1.0 gives 32768, clamped to 32767, and -1.0
    // gives -32768.
    const double scaled = std::round(value * 32768.0);
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

// Channel `channel` of frames [first, first + frames) of the open reader into every
// `channels`-th place of samples from `channel` on. Uncompressed samples are reached
// directly, so that listening late in a long recording is as quick as early on; in a
// compressed one the frames before `first` are decoded and dropped, the way its clip is
// cut.
bool ReadChannel(CSoundFileReader& reader, std::int64_t first, std::int64_t frames,
                 std::uint16_t channel, std::uint16_t channels, std::vector<std::int16_t>* samples,
                 std::string* error) {
    std::vector<double> block(kBlockFrames);
    std::int64_t position = 0;
    // If the reader cannot seek exactly or the seek fails, position stays 0 and the frames before
    // first are read and skipped.
    if (reader.SeeksExactly() && reader.Seek(static_cast<std::uint64_t>(first))) position = first;
    std::size_t out = channel;
    while (position < first + frames) {
        // Before first, read only up to first, so a skipped block never runs into the clip; e.g.
        // position 0 and first 10000 reads 8192, then 1808.
        const std::int64_t wanted = position < first ? first - position : first + frames - position;
        const auto count = static_cast<std::size_t>(
            std::min<std::int64_t>(wanted, static_cast<std::int64_t>(kBlockFrames)));
        std::size_t got = 0;
        if (!reader.Read(block.data(), count, &got, error)) return false;
        if (got == 0) break;  // shorter than announced: what is there
        // Frames land from index channel on, one every `channels` places, which interleaves the
        // channels read in turn.
        if (position >= first) {
            for (std::size_t k = 0; k < got; ++k, out += channels)
                (*samples)[out] = ToInt16(block[k]);
        }
        position += static_cast<std::int64_t>(got);
    }
    return true;
}

}  // namespace

CClipListener::CClipListener(PlaybackFactory factory) : m_factory(std::move(factory)) {}

CClipListener::~CClipListener() {
    Stop();
}

void CClipListener::SetPlayback(std::shared_ptr<IAudioPlayback> playback) {
    Stop();
    m_playback = std::move(playback);
}

bool CClipListener::ReadStretch(const CRunEvents& events, std::size_t i, double referenceSeconds,
                                Stretch* stretch, std::string* error) {
    const ScanSource& source = events.Source();
    if (source.live) {
        // A live run's clip comes from the audio it keeps: 16-bit mono at its rate.
        std::uint64_t first = 0;
        if (!events.LiveStretch(i, referenceSeconds, &first, &stretch->samples, error))
            return false;
        stretch->first = static_cast<std::int64_t>(first);
        stretch->frames = static_cast<std::int64_t>(stretch->samples.size());
        // The max with 1 keeps the rate nonzero even when the parameters give none.
        stretch->rate = static_cast<std::uint32_t>(std::max(source.parameters.sampleRate, 1));
        stretch->channels = 1;
        return true;
    }
    if (i >= events.Events().size() || !events.ClipsPossible() ||
        CSoundFileReader::IsStreamPath(source.name)) {
        *error = "Only an event of a replayed recording file can be listened to.";
        return false;
    }
    const DetectionEvent& event = events.Events()[i];
    if (event.onsetLag < 0) {
        *error = "This event has no onset to listen from.";
        return false;
    }
    CSoundFileReader reader;
    if (!reader.Open(source.name, ChannelChoice{}, error)) return false;
    const std::uint32_t rate = reader.Rate();
    // At most 255 channels are taken, which also bounds the number of per-channel readers opened
    // below.
    const auto channels =
        static_cast<std::uint16_t>(std::min<std::uint32_t>(reader.Channels(), 255));
    // An unknown length counts as 0, which makes last 0 and the clip empty.
    const auto total = static_cast<std::int64_t>(reader.Frames().value_or(0));
    // As CClipSink cuts it.
    const Onset onset = OnsetOf(event.onsetLag, source.Rates(event.reference));
    const auto margin =
        static_cast<std::int64_t>(std::llround(CRunEvents::kClipMarginSeconds * rate));
    const auto used = static_cast<std::int64_t>(std::llround(referenceSeconds * rate));
    // E.g. onset 100000, a margin of 24000 frames and 48000 frames used give frames 76000 to
    // 172000, cut at the file's end.
    const std::int64_t first = std::max<std::int64_t>(0, onset.sourceSample - margin);
    const std::int64_t last = std::min<std::int64_t>(total, onset.sourceSample + used + margin);
    stretch->first = first;
    stretch->frames = std::max<std::int64_t>(0, last - first);
    stretch->rate = rate;
    stretch->channels = channels;
    stretch->samples.assign(static_cast<std::size_t>(stretch->frames) * channels, 0);
    // Each channel has its own reader, opened with that channel chosen, and is written into its
    // interleaved places.
    for (std::uint16_t c = 0; c < channels; ++c) {
        CSoundFileReader channelReader;
        ChannelChoice choice;
        choice.index = c;
        if (!channelReader.Open(source.name, choice, error) ||
            !ReadChannel(channelReader, first, stretch->frames, c, channels, &stretch->samples,
                         error))
            return false;
    }
    return true;
}

bool CClipListener::Listen(const CRunEvents& events, std::size_t i, double referenceSeconds,
                           std::string* error) {
    Stretch stretch;
    if (!ReadStretch(events, i, referenceSeconds, &stretch, error)) return false;
    if (!m_playback) {
        // Created once on the first Listen and kept, so later clips reuse it.
        m_playback = m_factory ? m_factory(error) : nullptr;
        if (!m_playback) return false;
    }
    return m_playback->Play(stretch.samples, stretch.rate, stretch.channels, error);
}

void CClipListener::Stop() {
    if (m_playback) m_playback->Stop();
}

bool CClipListener::Playing() const {
    return m_playback && m_playback->Playing();
}
