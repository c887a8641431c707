#pragma once
// One row per detector parameter: how the settings store, the window's field exchange
// and validation, the detection log's run header and brimlock-scan's options and
// messages name and treat it. A new parameter is a member of DetectorParameters, a row
// here and its control in the window's template (ui/dialog_template.cpp).
#include <cstdint>
#include <span>
#include <string>

#include "detector/detector_parameters.h"

// How the window keeps an edited number.
enum class NumberBound {
    Range,              // within the row's minimum .. maximum
    HalfTheSampleRate,  // 0 .. half the sample rate (SaturatedLowFrequency)
};

// A row names what it sets; what it leaves out is null, false or 0 (NumberBound::Range).
struct ParameterDescriptor {
    ParameterId id = ParameterId::SamplesPerPixel;
    const char* label = nullptr;  // how messages name it ("Sample rate")

    // Exactly one of these is set: the member of a number or of a text.
    std::int32_t DetectorParameters::*number = nullptr;
    std::string DetectorParameters::*text = nullptr;

    // Numbers: the range the window keeps an edited value in and the settings store
    // accepts on reading.
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;

    // Settings store: the value's name (null: never stored), whether it lives under the
    // first trigger's key, whether a load fails without it, and its place among the
    // values Write Settings writes (1, 2, ...; 0 = never written).
    const char* registryName = nullptr;
    bool inTriggerKey = false;
    bool requiredOnLoad = false;
    int writeOrder = 0;

    // brimlock-scan: the option, the name of its value and the rest of its help line.
    const char* option = nullptr;
    const char* optionValue = nullptr;
    const char* optionHelp = nullptr;

    // Numbers: what the detector accepts, as brimlock-scan says when it refuses the
    // value ("--threshold 0: 1 to 100"); a row bound by half the sample rate adds that
    // bound's value (", 4000"). Whether the value sizes the run's buffers, so that the
    // detector refusing a positive value means the run would take too much memory.
    const char* allowed = nullptr;
    bool sizesTheRun = false;

    // The window's edit for it. Numbers: how an edited value is kept (see
    // KeepEditedNumber), and what else an edited value moves (null: nothing).
    int dialogControl = 0;
    NumberBound bound = NumberBound::Range;
    void (*afterEdit)(DetectorParameters& p) = nullptr;

    // The detection log's run header: the line's place (1, 2, ...) and its text without
    // the line end.
    int logOrder = 0;
    std::string (*logLine)(const DetectorParameters& p) = nullptr;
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

// The window's rule for a number the operator has just edited (a number row): keeps
// it by the row's bound, then applies the row's afterEdit (a new sample rate pulls a
// row bound by half the sample rate down to that half).
void KeepEditedNumber(DetectorParameters& p, const ParameterDescriptor& row);
