#pragma once
// Annotations as CSV: a header row with the columns file, start and end (any order,
// any case) and optionally label; other columns are ignored. Fields may be quoted
// with '"' ("" inside a quoted field is one quote); times are seconds with '.'.
#include <string>
#include <vector>

#include "annotations/annotation_lines.h"

// True when the first line looks like a CSV header: commas and no tab.
bool IsCsvHeader(const AnnotationLine& header);

// Appends the rows of lines (header first) to *rows; every row names its file, so
// *namesFiles is true. False with *error naming the file, the line and the cause.
bool ParseTruthCsv(const std::string& path, const std::vector<AnnotationLine>& lines,
                   std::vector<TruthRow>* rows, bool* namesFiles, std::string* error);
