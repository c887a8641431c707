#pragma once
// The manifest of an archive run (--manifest): one JSON line per recording as it ends,
// in list order. Each line is written whole by one write(2) to a file opened with
// O_APPEND, so a run killed at any moment leaves the lines of every recording it
// finished, at most a last line cut short (which the reader ignores and the next run
// cuts off before appending), and several processes may append to one file.
//
// A line: {"path":..,"outcome":"scanned"|"damaged"|"unreadable","duration_seconds":..,
// "frames":..,"events":..,["cause":..,]["damage":{..},]"scan":"<16 hex digits>",
// "parameters":{..},"references":[{"path":..,"fnv1a64":".."},..]}
#include <cstdio>
#include <string>

#include "scan/recording_ledger.h"
#include "scan/scan_identity.h"

// Every manifest line begins so; a run's lines are told from any other text by it.
inline constexpr const char* kManifestLineStart = "{\"path\":";

// The line for one recording, without its line end.
std::string FormatManifestLine(const RecordingOutcome& outcome, const ScanIdentity& identity);

class CManifestWriter final : public IRecordingLedger {
public:
    // identity: of the scan every line records. eventsOut: the stream events are
    // printed on (null: none); it is flushed before each line, so a recording the
    // manifest holds has had its events handed to the system.
    CManifestWriter(ScanIdentity identity, std::FILE* eventsOut);
    ~CManifestWriter() override;
    CManifestWriter(const CManifestWriter&) = delete;
    CManifestWriter& operator=(const CManifestWriter&) = delete;

    // Opens path for appending, making it when missing. A last line cut short by a
    // killed run is cut off (or, when it is whole but for its line end, ended). False
    // with *error ("path: reason") when it cannot be opened or ends in something that
    // is no manifest line (it is then left as it is).
    bool Open(const std::string& path, std::string* error);

    // IRecordingLedger: writes the recording's line. A failure is kept for Close.
    void Record(const RecordingOutcome& outcome) override;

    // Syncs the file to disk and closes it. False with *error ("path: reason") when a
    // line or this step failed.
    bool Close(std::string* error);

private:
    // Writes all of text with as few write(2) calls as the system allows (one, unless
    // it is interrupted or the disk fills); false when it cannot.
    bool WriteAll(const std::string& text);
    // Cuts off or ends a last line without its line end; false with *error.
    bool MendTail(std::string* error);

    std::string m_identityMembers;  // the end of every line: the scan's identity, formatted once
    std::FILE* m_eventsOut;
    std::string m_path;
    int m_fd = -1;
    int m_writeError = 0;  // errno of the first failed write; 0 = none
};
