#pragma once
// Reading a manifest back (--resume): which recordings it holds as scanned, and with
// which scan's parameters and references, so a re-submitted run scans only the rest.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

// A manifest is read whole, up to this size: about half a million lines of the usual
// length, far more than one task of an array job scans.
constexpr std::size_t kMaxManifestBytes = std::size_t{256} << 20;

struct ManifestContents {
    std::unordered_set<std::string> scanned;         // "scanned" by the scan asked about
    std::unordered_set<std::string> scannedByOther;  // "scanned" by another scan only
    std::size_t lines = 0;                           // whole manifest lines read
};

// Reads the manifest at path: the recordings its lines hold as scanned by the scan
// whose identity hash is `scanHash`, and those scanned by another only. A missing file
// is an empty manifest (the first run of a job); a last line cut short (a run killed
// while writing it) is ignored. False with *error ("path: reason", or "path: line N:
// reason") when it cannot be read, holds more than kMaxManifestBytes, or a whole line
// is no manifest line (it is then not taken as one, nor appended to).
bool ReadManifest(const std::string& path, std::uint64_t scanHash, ManifestContents* contents,
                  std::string* error);

// What is left of a run's recordings after a manifest.
struct ResumedList {
    std::vector<std::string> remaining;  // to scan, in order
    std::size_t done = 0;                // skipped: scanned by this scan
    std::size_t rescanned = 0;           // of remaining, those scanned by another scan only
};

// The recordings the manifest does not hold as scanned by this scan, in order.
// Standard input ("-") is never skipped: its name says nothing of what it holds.
ResumedList RemainingRecordings(const std::vector<std::string>& recordings,
                                const ManifestContents& contents);
