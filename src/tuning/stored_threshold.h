#pragma once
// --apply: the recommended threshold written into the settings, as Write Settings
// writes its values (the settings key of the registry file, one atomic rewrite of the
// file), every other key and value kept.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "detector/detector_parameters.h"

// Writes threshold (percent) as the stored Threshold. *registryFile gets the file
// written. False with *error ("file: cause") when the key or the value cannot be written.
bool WriteStoredThreshold(std::int32_t threshold, std::string* registryFile, std::string* error);

// Whether --apply can store the parameter: Write Settings writes it.
bool StoresParameter(ParameterId id);

// Writes several of those numbers in one replacement of the file, in the order given,
// each as Write Settings writes it ("%d" text); every other key and value kept byte for
// byte. False with *error as WriteStoredThreshold, nothing written.
bool WriteStoredValues(const std::vector<std::pair<ParameterId, std::int32_t>>& values,
                       std::string* registryFile, std::string* error);
