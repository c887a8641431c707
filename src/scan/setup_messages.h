#pragma once
// What brimlock-scan says when a run cannot be set up: the window's messages as one
// line, and which parameter the detector refuses.
#include <cstdint>
#include <string>

#include "detector/detector_parameters.h"

// The first line of the string-table text `id`: the window's message as one line.
std::string MessageLine(int id);

// Which parameter the detector refuses and what it accepts, as "--option value:
// allowed" with the parameter table row's option and allowed text; when every rule
// holds, or the refused value sizes the run, what a run with that many references
// would need against what it may take.
std::string RefusedParameter(const DetectorParameters& p, std::uint32_t references = 1);
