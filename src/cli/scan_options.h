#pragma once
// Command line of brimlock-scan: the detector's parameters, the inputs and the outputs.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ScanOptions {
    // Detector parameters; defaults are those of a fresh detector window.
    std::int32_t sampleRate = 8000;       // Hz
    std::int32_t analysisDigit = 12;      // interval of 2^digit samples
    std::int32_t lowFrequency = 75;       // high-pass corner, Hz
    std::int32_t lowPassFilterSize = 63;  // taps of the reference's anti-alias filter
    std::int32_t powerRecalcRate = 100;   // full power sum every n-th interval
    std::int32_t threshold = 65;          // percent, 1 .. 100
    std::int32_t samplesPerPixel = 1024;  // lags per report, >= 1

    std::string reference;                // reference sound file
    std::vector<std::string> recordings;  // recordings to scan, in order

    std::string csvPath;  // one row per report, when set
    bool json = false;    // one JSON object per event instead of text
    std::string logPath;  // detection log to append to, when set
    std::optional<std::int64_t>
        startMs;  // --start: local time of the recording's start, ms since epoch

    bool listDevices = false;  // list capture devices and exit
    std::string device;        // scan live input from this device
    bool deviceGiven = false;
    double durationSeconds = 0.0;  // live scan length; 0 = until interrupted

    bool settings = false;     // take parameters, reference and device from the store
    std::string registryPath;  // registry file for --settings

    std::string pngPath;  // write the preview image here, when set
    int pngWidth = 0;     // 0 = the dialog's starting preview size
    int pngHeight = 0;

    bool help = false;

    // Which parameters were given explicitly; they override --settings.
    bool sampleRateGiven = false, analysisDigitGiven = false, lowFrequencyGiven = false,
         lowPassFilterSizeGiven = false, powerRecalcRateGiven = false, thresholdGiven = false,
         referenceGiven = false;
};

// Parses argv[1 ..]. On failure returns nullopt and sets *error to a one-line message.
std::optional<ScanOptions> ParseScanOptions(int argc, const char* const* argv, std::string* error);

// The --help text.
std::string ScanUsage();

// Parses "YYYY-MM-DDTHH:MM:SS[.mmm]" (or a space for T) as local time; ms since the epoch.
std::optional<std::int64_t> ParseLocalIsoTime(const std::string& text);
