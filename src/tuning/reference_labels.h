#pragma once
// Which annotations each reference of a scan is scored against. With one reference
// and no --truth-label, every annotation (whatever its label), as a scan of one
// reference has always been scored; otherwise each reference against the annotations
// whose label is its label text: the TEXT of a --truth-label REF=TEXT that names it,
// else its file name without the extension ("sounds/bark.wav": "bark").
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The label text of a reference named by no --truth-label: its file name without the
// last extension (a leading dot is kept: ".wav" stays ".wav").
std::string DefaultReferenceLabel(const std::string& reference);

// Per reference (paths as given, in order): its label text, or nothing for "every
// annotation". REF matches a reference's path as given or its file name. Nothing,
// with *error, when a REF names no reference, names one twice, or its TEXT is empty.
std::optional<std::vector<std::optional<std::string>>> ReferenceLabels(
    const std::vector<std::string>& references,
    const std::vector<std::pair<std::string, std::string>>& truthLabels, std::string* error);
