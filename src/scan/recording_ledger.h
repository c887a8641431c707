#pragma once
// How each recording of a scan ended, told in list order as the session ends it (or,
// for one that could not be opened, where it would have begun): the record a manifest
// of an archive run is written from.
#include <cstdint>
#include <string>

struct RecordingOutcome {
    enum class Kind {
        Scanned,     // read to its end, whole
        Damaged,     // read to its end, but shorter than its header announced
        Unreadable,  // could not be opened, or reading stopped with an error
    };
    Kind kind = Kind::Scanned;
    std::string path;             // as listed
    std::string cause{};          // Unreadable: why (the system's or the library's reason)
    std::string damage{};         // the reader's damage message; empty when whole
    std::uint64_t frames = 0;     // samples delivered at the detection rate
    std::int32_t sampleRate = 1;  // the detection rate, Hz
    std::uint64_t events = 0;     // detection events found in it

    double Seconds() const { return static_cast<double>(frames) / sampleRate; }
};

class IRecordingLedger {
public:
    virtual ~IRecordingLedger() = default;
    // Called on the thread that hands the session its calls, after the session ended
    // the recording's source (so every sink has had all of it).
    virtual void Record(const RecordingOutcome& outcome) = 0;
};
