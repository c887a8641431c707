#pragma once
// One row per detector parameter: how the settings store, the window's field exchange,
// the detection log's run header and brimlock-scan's options name and treat it. A new
// parameter is a member of DetectorParameters and a row here.
#include <cstdint>
#include <span>
#include <string>

#include "detector/detector_parameters.h"

struct ParameterDescriptor {
    ParameterId id;
    const char* label;  // how messages name it ("Sample rate")

    // Exactly one of these is set: the member of a number or of a text.
    std::int32_t DetectorParameters::*number;
    std::string DetectorParameters::*text;

    // Numbers: the range the window keeps an edited value in and the settings store
    // accepts on reading.
    std::int32_t minimum;
    std::int32_t maximum;

    // Settings store: the value's name (null: never stored), whether it lives under the
    // first trigger's key, whether a load fails without it, and its place among the
    // values Write Settings writes (1, 2, ...; 0 = never written).
    const char* registryName;
    bool inTriggerKey;
    bool requiredOnLoad;
    int writeOrder;

    // brimlock-scan: the option, the name of its value and the rest of its help line.
    const char* option;
    const char* optionValue;
    const char* optionHelp;

    // The window's edit for it.
    int dialogControl;

    // The detection log's run header: the line's place (1, 2, ...) and its text without
    // the line end.
    int logOrder;
    std::string (*logLine)(const DetectorParameters& p);
};

// Every row, in ParameterId order (the order the window reads its fields back).
std::span<const ParameterDescriptor> ParameterTable();

// The row of one parameter.
const ParameterDescriptor& Describe(ParameterId id);

// The value of a number row in p (the row must be a number row).
inline std::int32_t& NumberOf(DetectorParameters& p, const ParameterDescriptor& row) {
    return p.*row.number;
}
inline std::int32_t NumberOf(const DetectorParameters& p, const ParameterDescriptor& row) {
    return p.*row.number;
}

// The low frequency the window keeps when twice it exceeds the sample rate (half the
// rate, rounded toward zero), and otherwise no less than 0.
std::int32_t SaturatedLowFrequency(std::int32_t lowFrequency, std::int32_t sampleRate);
