#pragma once
// What a scan keeps of one recording to score it at every threshold afterwards: each
// report's maximum similarity (8 bytes a report: 28,125 reports, 225 KB, per hour at
// 8000 Hz and 1024 samples per pixel), the events the run reported, and the
// recording's annotations.
#include <cstdint>
#include <string>
#include <vector>

#include "annotations/annotation_set.h"
#include "detector/detection_event.h"

struct TuningRecording {
    std::string name;  // the recording's path, as given
    // With several references: the reference this entry scores (its path as given),
    // against the annotations whose label is its label text; a recording has one entry
    // per scored reference. Empty with one reference (every annotation counts).
    std::string reference;
    double hours = 0.0;                   // length of its audio, h
    std::int32_t lagsPerReport = 1;       // samples per pixel of the run
    std::int32_t sampleRate = 1;          // detection rate of the run, Hz
    std::vector<Annotation> annotations;  // by start then end
    std::vector<double> maxima;           // per report: maxSimilarity, -1 when none evaluated
    std::vector<DetectionEvent> events;   // as the run reported them, in time order
};
