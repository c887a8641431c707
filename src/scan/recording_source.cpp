/*
 * Builds the ScanSource the outputs are told of a recording, taking its length, rate and origin
 * from the open stream, and sets the parameters' device name to the path so the log names the
 * recording as its input.
 */
#include "scan/recording_source.h"

ScanSource RecordingSource(const std::string& path, bool several, const DetectorParameters& p,
                           const CRecordingStream& stream,
                           const std::vector<ScanReference>& references) {
    ScanSource source{path,
                      false,
                      several,
                      p,
                      stream.SourceSeconds(),
                      stream.SourceRate(),
                      stream.SourceOrigin(),
                      references};
    source.parameters.deviceName = path;  // the log names the recording as its input
    return source;
}
