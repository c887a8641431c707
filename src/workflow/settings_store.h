#pragma once
// The detector's settings in the registry file, where the "Wave" trigger plug-in
// keeps them: HKEY_LOCAL_MACHINE\Software\Orvanta\Pelmora\Wave (numbers) and its
// first trigger's sub-key 0 (device, sample file). Read and written only on the
// operator's command; nothing is kept between calls. Plain C++, no Qt.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "detector/detector_parameters.h"
#include "registry/registry_key.h"

inline constexpr char kWaveSettingsKey[] = "HKEY_LOCAL_MACHINE\\Software\\Orvanta\\Pelmora\\Wave";
inline constexpr char kWaveTriggerKey[] = "HKEY_LOCAL_MACHINE\\Software\\Orvanta\\Pelmora\\Wave\\0";

// Capacity of the string buffer of ReadRegistryString, in UTF-16 units with the
// terminator (the query's byte capacity is twice this).
inline constexpr std::size_t kRegistryStringChars = 1024;

// What a successful load yields: the stored parameters read, every other one at its
// default (samples per pixel is never stored). Numbers are signed 32-bit; strings UTF-8.
using WaveSettings = DetectorParameters;

// Reads a string value of an open key into buffer (kRegistryStringChars units).
// Fails with the registry's status when the value is missing or longer than the
// buffer; with ERROR_INVALID_DATA when the type is neither REG_SZ nor
// REG_EXPAND_SZ, the byte count is odd, or the last unit is not NUL. Zero bytes
// give an empty string. On success *charCount is the unit count with terminator
// (0 for zero bytes) and buffer holds the text, NUL-terminated. Null pointers
// give ERROR_INVALID_PARAMETER.
RegistryStatus ReadRegistryString(const RegistryKey& key, std::string_view name, char16_t* buffer,
                                  std::uint32_t* charCount);

// Base-10 conversion as the C library's long conversion on a 32-bit long: leading
// white space skipped, optional sign, digits up to the first other character
// (or NUL); no digits give 0; out-of-range values saturate at the 32-bit limits.
std::int32_t ParseRegistryNumber(std::u16string_view text);

// Loads the stored parameters of the parameter table from the defaults up, or nothing
// when the plug-in's keys are missing, a required value is missing, a number is out of
// its range, or twice the low frequency exceeds the sample rate.
std::optional<WaveSettings> LoadSettings();

// The same load; when it fails, *cause (if given) says why in one line: the registry
// file's own fault (file, line and cause of a malformed file, or the system's reason),
// a missing key or value, or the value out of its range.
std::optional<WaveSettings> LoadSettings(std::string* cause);

// Creates or opens the settings key for writing into key. False when that fails.
bool OpenSettingsForWrite(RegistryKey& key);

// Writes the six numbers of the parameter table that Write Settings writes, in their
// order, as "%d" REG_SZ strings into the key that OpenSettingsForWrite opened, in one
// replacement of the file whose result is ignored, then closes the key.
void WriteSettingsValues(RegistryKey& key, const DetectorParameters& parameters);

// Writes one of those six numbers, as WriteSettingsValues writes it, into the key that
// OpenSettingsForWrite opened, leaving the key open and every other value as it is.
// Returns the write's status (ERROR_INVALID_PARAMETER for a parameter Write Settings
// does not write).
RegistryStatus WriteSettingsValue(RegistryKey& key, ParameterId id, std::int32_t value);
