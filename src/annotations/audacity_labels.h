#pragma once
// An Audacity label track as Audacity exports it: one label a line,
// start<TAB>end<TAB>label in seconds with '.' (a point label has start = end). A
// spectral label's second line, which starts with a backslash and holds its
// frequencies, follows its label and is skipped.
#include <string>
#include <vector>

#include "annotations/annotation_lines.h"

// Appends the labels of lines to *rows (with no file, so *namesFiles is false). False
// with *error naming the file, the line and the cause at the first line that is not a
// label.
bool ParseAudacityLabels(const std::string& path, const std::vector<AnnotationLine>& lines,
                         std::vector<TruthRow>* rows, bool* namesFiles, std::string* error);
