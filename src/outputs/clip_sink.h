#pragma once
// --clips DIR: for every event, the stretch of the recording around it, as a WAV file
// at the recording's own rate, channels and sample format (through libsndfile): from
// the onset less the margin to the onset plus the reference's used length plus the
// margin, clamped to the recording. Named <recording stem>_<hh-mm-ss.mmm>_<peak
// percent>.wav after the onset on the recording's clock (with several references,
// _<reference stem> before .wav names the one found); an existing file is never
// replaced (_2, _3, ... are tried instead). A clip that cannot be cut or written is
// reported at once, naming the path, and fails the scan at Finish; the scan goes on.
// Clips are cut from the file on disk, so a recording read as a stream (standard
// input, a FIFO) gets none and that is reported the same way. From live input they are
// cut from the audio kept in a CLiveAudio (16-bit mono at the detection rate, as
// captured), named after the device and the onset's local time of day, and written
// once the audio up to the clip's end has been analysed (at the end of the run, with
// what there is).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "outputs/scan_output.h"
#include "scan/live_audio.h"
#include "scan/scan_sink.h"

struct sf_private_tag;  // libsndfile's SNDFILE
struct SF_INFO;

class CClipSink final : public IScanSink {
public:
    // Prints one error message (the status is the caller's).
    using FailFunction = std::function<void(const std::string& message)>;

    // folder: where clips go (created when missing, at the first clip); marginSeconds
    // (>= 0) before and after; referenceSeconds: for each reference, the length of it
    // the analysis uses (the lesser of its length and one interval), s.
    CClipSink(std::string folder, double marginSeconds, std::vector<double> referenceSeconds,
              FailFunction fail);
    ~CClipSink() override;
    CClipSink(const CClipSink&) = delete;
    CClipSink& operator=(const CClipSink&) = delete;

    void BeginSource(const ScanSource& source) override;
    void OnEvent(const DetectionEvent& event) override;
    void EndSource(double seconds) override;
    // False, with how many clips failed, when any did.
    bool Finish(std::string* error) override;

    // Seconds of the sound file at path as libsndfile reads it; 0 when it cannot.
    static double SoundSeconds(const std::string& path);

    // Where live input is kept for clips (null: live input gets none); it outlives the
    // sink. Set before the first source.
    void SetLiveAudio(const CLiveAudio* audio) { m_liveAudio = audio; }
    // Values of live input at sampleRate (Hz) a ring must hold so that every clip can be
    // cut: both margins, the longest reference and `slackSeconds` for the reports that
    // close an event.
    std::size_t LiveValuesNeeded(std::int32_t sampleRate, double slackSeconds) const;

    void OnReport(const ScanReport& report) override;

private:
    // A clip of live input, cut once its last value has been analysed.
    struct PendingClip {
        std::uint64_t first = 0;  // input positions [first, end)
        std::uint64_t end = 0;
        std::string stem;
    };

    void CloseSource();
    // A clip could not be written: counted, and the first such failure of the run told
    // (a full disk or an unusable folder fails every clip alike; Finish gives the count).
    void WriteFailed(const std::string& message);
    void OnLiveEvent(const DetectionEvent& event);
    // Writes the pending live clips whose audio is all there (all: every one, with what
    // is there).
    void WritePending(bool all);
    // Creates a new file for a clip whose name starts with `stem`; its libsndfile handle
    // open for writing `info`, or null with *error ("path: reason"). *path: the file.
    sf_private_tag* CreateClip(const std::string& stem, SF_INFO* info, std::string* path,
                               std::string* error);
    // Writes frames [first, first + count) of the open recording to a new file whose
    // name starts with `stem`; false with *error ("path: reason").
    bool WriteClip(const std::string& stem, std::int64_t first, std::int64_t count,
                   std::string* error);

    std::string m_folder;
    double m_marginSeconds;
    std::vector<double> m_referenceSeconds;
    FailFunction m_fail;

    ScanSource m_source;                    // the recording being scanned
    sf_private_tag* m_recording = nullptr;  // open for cutting; null for a stream
    std::int64_t m_frames = 0;              // frames in it
    std::uint32_t m_rate = 0;               // its rate (Hz)
    int m_channels = 0;
    int m_format = 0;                         // libsndfile's format of the clips: WAV, its subtype
    const CLiveAudio* m_liveAudio = nullptr;  // live input kept for clips
    std::vector<PendingClip> m_pending;       // live clips waiting for their audio
    bool m_reported = false;          // the stream or open failure of this recording was told
    bool m_folderChecked = false;     // the folder was made (or found unusable) at the start
    bool m_writeFailureTold = false;  // one failed write is told; the rest are counted
    std::uint64_t m_failed = 0;       // clips that failed
    std::uint64_t m_events = 0;       // clips tried
};
