/*
 * Gives each reference of a scan the label text it is scored against. A single reference with no
 * --truth-label gets no label, which means every annotation counts. Otherwise each --truth-label
 * is matched to exactly one reference, and each reference left unnamed falls back to its file name
 * without the extension.
 */
#include "tuning/reference_labels.h"

#include "annotations/annotation_set.h"

std::string DefaultReferenceLabel(const std::string& reference) {
    const std::string name = FileNameOf(reference);
    const std::size_t dot = name.find_last_of('.');
    // A dot at index 0 is a leading dot, so ".wav" stays whole, while "bark.old.wav" gives
    // "bark.old".
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::optional<std::vector<std::optional<std::string>>> ReferenceLabels(
    const std::vector<std::string>& references,
    const std::vector<std::pair<std::string, std::string>>& truthLabels, std::string* error) {
    std::vector<std::optional<std::string>> labels(references.size());
    if (references.size() == 1 && truthLabels.empty()) return labels;
    std::vector<bool> named(references.size(), false);
    for (const auto& [ref, text] : truthLabels) {
        const std::string option = "--truth-label " + ref + "=" + text;
        if (text.empty()) {
            *error = option + ": the label text is empty";
            return std::nullopt;
        }
        std::size_t match = references.size();
        // An exact path match is sought over all references before any file-name match. A REF
        // equal to one reference's path therefore wins even if it is also another reference's file
        // name, and each loop stops at the first match in order.
        for (std::size_t i = 0; i < references.size() && match == references.size(); ++i) {
            if (references[i] == ref) match = i;
        }
        for (std::size_t i = 0; i < references.size() && match == references.size(); ++i) {
            if (FileNameOf(references[i]) == ref) match = i;
        }
        if (match == references.size()) {
            std::string list;
            for (const std::string& r : references) list += (list.empty() ? "" : ", ") + r;
            *error = option + ": " + ref + " is no reference of this scan (" + list + ")";
            return std::nullopt;
        }
        if (named[match]) {
            *error = option + ": " + references[match] + " is given a label twice";
            return std::nullopt;
        }
        named[match] = true;
        labels[match] = text;
    }
    for (std::size_t i = 0; i < references.size(); ++i) {
        if (!labels[i]) labels[i] = DefaultReferenceLabel(references[i]);
    }
    return labels;
}
