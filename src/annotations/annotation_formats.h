#pragma once
// The annotation file formats as one table: each format's name, how its first line
// tells it from the others, its parser, the name of its file beside a recording for
// --truth auto, and its words in the help and in messages. A new format is its parser
// and one row here; reading, --truth auto, the messages and the help follow the table.
#include <span>
#include <string>
#include <vector>

#include "annotations/annotation_lines.h"

// Appends the annotations of lines (the whole file, first line included) to *rows and
// tells in *namesFiles whether every row names its recording. False with *error naming
// the file, the line and the cause.
using AnnotationParser = bool (*)(const std::string& path, const std::vector<AnnotationLine>& lines,
                                  std::vector<TruthRow>* rows, bool* namesFiles,
                                  std::string* error);

struct AnnotationFormat {
    const char* name;  // in messages: "Audacity labels", "Raven selection table", "CSV"
    // True when a file's first line is written in this format. nullptr for the one
    // format that takes every file no other format claims (an empty file too).
    bool (*claims)(const AnnotationLine& first);
    AnnotationParser parse;
    // What follows the recording's path without its extension in the name of this
    // format's file beside it (".txt": X.txt beside X.wav); nullptr when --truth auto
    // does not look for this format.
    const char* besideSuffix;
    const char* help;   // the format in --truth's help: "a Raven selection table"
    const char* shape;  // what its lines look like, said when a file fits no format
};

// Every format, in the order the help and the messages list them.
std::span<const AnnotationFormat> AnnotationFormats();

// The format of a file of these lines: the first format that claims the first line,
// else the one that claims none.
const AnnotationFormat& SniffAnnotationFormat(const std::vector<AnnotationLine>& lines);

// What --truth accepts, in one unwrapped paragraph: the formats, how rows that name
// files are tied to recordings, and the files --truth auto looks for.
std::string AnnotationFormatsHelp();

// " (annotations are ...; ...; or ...)": what each format looks like, appended to the
// error of a file whose first line fits no format at all.
std::string AnnotationFormatShapes();
