#include "scan/recording_end.h"

int EndRecording(const RecordingEnd& end, std::int32_t sampleRate, std::uint64_t eventsBefore,
                 int status, CScanSession& session, CScanProgress& progress,
                 const std::function<void(const std::string& message)>& fail) {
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
    session.EndSource(static_cast<double>(end.deliveredBytes / 2) / sampleRate);
    if (session.Events() > eventsBefore && status != kExitError) status = kExitDetected;
    return status;
}
