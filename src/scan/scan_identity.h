#pragma once
// What makes two scans of a recording give the same events: the detector's numeric
// parameters, the channel taken, and the references' contents in order. A manifest
// line carries it, values and hashes, so a resumed run can tell whether a recording
// was scanned as it would scan it now. The references' paths are left out: a
// reference moved or copied elsewhere is the same reference.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "detector/detector_parameters.h"
#include "recording/channel_choice.h"

class CScanReferences;

// FNV-1a, 64 bits: offset basis 0xcbf29ce484222325, prime 0x100000001b3. `hash`
// carries an earlier part's result on, so a file can be hashed piece by piece.
constexpr std::uint64_t kFnv1a64Basis = 0xcbf29ce484222325ull;
std::uint64_t Fnv1a64(std::string_view bytes, std::uint64_t hash = kFnv1a64Basis);

// The FNV-1a 64 hash of a file's bytes, read in pieces (any size, little memory).
// False with *error ("path: reason") when it cannot be read.
bool HashFile(const std::string& path, std::uint64_t* hash, std::string* error);

// 16 lower-case hexadecimal digits.
std::string HexDigits(std::uint64_t value);

struct ReferenceDigest {
    std::string path;         // as given
    std::uint64_t bytesHash;  // FNV-1a 64 of its file's bytes
};

struct ScanIdentity {
    // The detector's numbers by option name without the dashes, in parameter table
    // order ("samples_per_pixel", 1024), then none else.
    std::vector<std::pair<std::string, std::int32_t>> numbers;
    std::string channel;  // "first", "mix" or the channel number from 1
    std::vector<ReferenceDigest> references;
    std::uint64_t hash = 0;  // FNV-1a 64 over all of the above but the paths
};

// The identity of a scan at p of `channel` with the references given (each hashed from
// its file; one that is no regular file, a FIFO say, from the image the loader reads).
// nullopt with *error when a reference cannot be read.
std::optional<ScanIdentity> MakeScanIdentity(const DetectorParameters& p,
                                             const ChannelChoice& channel,
                                             const CScanReferences& references, std::string* error);
