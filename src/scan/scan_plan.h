#pragma once
// What a scan of recordings needs to know, whichever front end asks for it: the
// detector's parameters, the recordings in order and how each is read.
#include <cstddef>
#include <string>
#include <vector>

#include "detector/detector_parameters.h"
#include "recording/channel_choice.h"

class IRecordingLedger;

struct ScanPlan {
    DetectorParameters parameters;        // in force for every recording
    std::vector<std::string> recordings;  // to scan, in order ("-": standard input)
    // Entries of the whole list a run was given (before a shard of it was taken):
    // outputs name recordings when there are several, whichever part a run scans.
    std::size_t listedRecordings = 0;
    ChannelChoice channel;  // which channel of each recording
    // Told how each recording ended, in list order (a manifest); null: nobody. It
    // outlives the scan.
    IRecordingLedger* ledger = nullptr;
};
