#pragma once
// Whether any run could take a set of detector parameters, asked before work that
// needs them but sets up no detector (the reference check).
#include <optional>
#include <string>

#include "detector/detector_parameters.h"

// The message a run's set-up gives for parameters the detector refuses (a broken rule,
// or buffers beyond the memory budget): the window's message as one line, then the
// refused parameter in brackets. nullopt when a run could take them.
std::optional<std::string> RefusedRun(const DetectorParameters& p);
