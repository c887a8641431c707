#pragma once
// The outputs of a scan, made in one place from a plain record of choices, so every
// front end gets the same sinks in the same order: the events (text or JSON), the CSV
// rows, the detection log, the preview image (made by the caller, as drawing it needs
// Qt Gui), the clips, and whatever the caller adds after them (the tuning sink). The
// session hands them every call in that order; they are finished in that order too.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "detector/detector_parameters.h"
#include "scan/live_audio.h"
#include "scan/scan_references.h"
#include "scan/scan_sink.h"

struct OutputChoices {
    std::FILE* events = nullptr;     // where event lines go; null: no event lines
    bool json = false;               // events as JSON Lines instead of text
    std::string csvPath;             // one row per report, when set
    std::string logPath;             // detection log to append to, when set
    std::string clipsFolder;         // a clip of every event goes here, when set
    double clipMarginSeconds = 0.5;  // before and after each clip's sound, s (>= 0)
};

class CJsonSink;
class CTextSink;
class CCsvSink;
class CLogSink;
class CClipSink;

class COutputSinks {
public:
    // Prints one error message as the program does (the status is the caller's).
    using FailFunction = std::function<void(const std::string& message)>;

    COutputSinks();
    ~COutputSinks();
    COutputSinks(const COutputSinks&) = delete;
    COutputSinks& operator=(const COutputSinks&) = delete;

    // Makes the chosen sinks for a scan with `references` (prepared) at parameters p.
    // preview: the preview image's sink, or null; it outlives this object. live: the
    // scan reads a capture device, so clips are cut from live input kept in a ring
    // (LiveAudio). fail: how clips that cannot be written are told. False with *error
    // when the CSV file cannot be started or there is no memory for the live ring.
    bool Open(const OutputChoices& choices, const CScanReferences& references,
              const DetectorParameters& p, bool live, IScanSink* preview, FailFunction fail,
              std::string* error);

    // Adds a sink after the others; it outlives this object.
    void Add(IScanSink* sink) { m_sinks.push_back(sink); }

    // Every sink, in order, for the session.
    const std::vector<IScanSink*>& Sinks() const { return m_sinks; }
    // Where live input is to be kept for clips (the session appends to it); null when
    // no clips are cut from live input.
    CLiveAudio* LiveAudio() const { return m_liveAudio.get(); }

private:
    // Makes the clip sink (and the live ring when live); false with *error.
    bool OpenClips(const OutputChoices& choices, const CScanReferences& references,
                   const DetectorParameters& p, bool live, FailFunction fail, std::string* error);

    std::unique_ptr<CTextSink> m_text;
    std::unique_ptr<CJsonSink> m_json;
    std::unique_ptr<CCsvSink> m_csv;
    std::unique_ptr<CLogSink> m_log;
    std::unique_ptr<CClipSink> m_clips;
    std::unique_ptr<CLiveAudio> m_liveAudio;
    std::vector<IScanSink*> m_sinks;
};
