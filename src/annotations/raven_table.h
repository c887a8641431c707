#pragma once
// A Raven selection table: tab-separated, a header row naming the columns, one row per
// selection and view. Rows that repeat a selection for another view (the same
// Selection number) count once. With a Begin File column each row names the
// recording it lies in; its File Offset (s), when given, is the start within that
// file (Begin Time (s) then counts from the start of the first file of a sequence).
#include <string>
#include <vector>

#include "annotations/annotation_lines.h"

// True when the header (first line) names the columns of a selection table.
bool IsRavenHeader(const AnnotationLine& header);

// Appends the selections of lines (header first) to *rows; *namesFiles tells whether
// they carry a file. False with *error naming the file, the line and the cause.
bool ParseRavenTable(const std::string& path, const std::vector<AnnotationLine>& lines,
                     std::vector<TruthRow>* rows, bool* namesFiles, std::string* error);
