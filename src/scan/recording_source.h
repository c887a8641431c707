#pragma once
#include <string>
#include <vector>

#include "detector/detector_parameters.h"
#include "recording/recording_stream.h"
#include "scan/scan_sink.h"

// What the outputs are told of a recording opened in `stream`: its path (which the log
// also names as its input), its length, rate and origin, the parameters in force and
// the references. several: one of several recordings.
ScanSource RecordingSource(const std::string& path, bool several, const DetectorParameters& p,
                           const CRecordingStream& stream,
                           const std::vector<ScanReference>& references);
