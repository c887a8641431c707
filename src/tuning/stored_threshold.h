#pragma once
// --apply: the recommended threshold written into the settings, as Write Settings
// writes its values (the settings key of the registry file, one atomic rewrite of the
// file), every other key and value kept.
#include <cstdint>
#include <string>

// Writes threshold (percent) as the stored Threshold. *registryFile gets the file
// written. False with *error ("file: cause") when the key or the value cannot be written.
bool WriteStoredThreshold(std::int32_t threshold, std::string* registryFile, std::string* error);
