/*
 * Closes out each recording for both scan paths, one that was read and one that could not be
 * opened: each failure is said through fail after the progress bar is cleared, the session's
 * source is ended, the ledger is told the outcome, and the running exit status is brought up to
 * date. The status moves only toward kExitError: once a caller passes kExitError in, a detection
 * here never turns it into kExitDetected.
 */
#include "scan/recording_end.h"

int EndRecording(const RecordingEnd& end, std::int32_t sampleRate, std::uint64_t eventsBefore,
                 int status, CScanSession& session, CScanProgress& progress,
                 const RecordingFailFunction& fail, IRecordingLedger* ledger) {
    if (!end.readError.empty()) {
        progress.Clear();
        fail(end.path + ": " + end.readError);
        status = kExitError;
    }
    if (!end.damage.empty()) {
        progress.Clear();
        fail(end.path + ": " + end.damage + "; scanned what is there");
        status = kExitError;
    }
    // deliveredBytes counts 16-bit values, so two bytes make one frame: 96000 bytes at 48000 Hz
    // end the source at 1.0 s.
    const std::uint64_t frames = end.deliveredBytes / 2;
    session.EndSource(static_cast<double>(frames) / sampleRate);
    // Subtracting the session's count from before this recording keeps events of earlier
    // recordings out of this one's total.
    const std::uint64_t events = session.Events() - eventsBefore;
    if (events > 0 && status != kExitError) status = kExitDetected;
    if (ledger != nullptr) {
        using Kind = RecordingOutcome::Kind;
        // When both a read error and damage are set, the outcome is Unreadable, though both
        // messages were already said above.
        ledger->Record({.kind = !end.readError.empty() ? Kind::Unreadable
                                : !end.damage.empty()  ? Kind::Damaged
                                                       : Kind::Scanned,
                        .path = end.path,
                        .cause = end.readError,
                        .damage = end.damage,
                        .frames = frames,
                        .sampleRate = sampleRate,
                        .events = events});
    }
    return status;
}

int RecordingNotOpened(const std::string& path, const std::string& error, std::int32_t sampleRate,
                       CScanProgress& progress, const RecordingFailFunction& fail,
                       IRecordingLedger* ledger) {
    // Cleared first, so the message does not share a line with the bar.
    progress.Clear();
    fail(path + ": " + error);
    if (ledger != nullptr) {
        ledger->Record({.kind = RecordingOutcome::Kind::Unreadable,
                        .path = path,
                        .cause = error,
                        .sampleRate = sampleRate});
    }
    return kExitError;
}
