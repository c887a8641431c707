/*
 * Keeps the annotation formats in one fixed table and answers every question from it: the whole
 * table as a span, a file's format from its first line, and help and error wording built by
 * walking the rows in order. Sniffing tries the rows that have a claims test in table order and
 * falls back to the row without one. The help lists each row's help text and then the beside-file
 * names of the rows that have a suffix.
 */
#include "annotations/annotation_formats.h"

#include "annotations/audacity_labels.h"
#include "annotations/raven_table.h"
#include "annotations/truth_csv.h"

namespace {

// A format claims a file by its first line, in this order; Audacity labels have no
// header to recognise and take every file the others do not claim.
const AnnotationFormat kFormats[] = {
    {.name = "Audacity labels",
     .claims = nullptr,
     .parse = ParseAudacityLabels,
     .besideSuffix = ".txt",
     .help = "Audacity labels (start<TAB>end<TAB>label)",
     .shape = "Audacity labels, start<TAB>end<TAB>label"},
    {.name = "Raven selection table",
     .claims = IsRavenHeader,
     .parse = ParseRavenTable,
     .besideSuffix = ".Table.1.selections.txt",
     .help = "a Raven selection table",
     .shape = "a Raven selection table with Begin Time (s) and End Time (s)"},
    {.name = "CSV",
     .claims = IsCsvHeader,
     .parse = ParseTruthCsv,
     .besideSuffix = nullptr,
     .help = "CSV with a file,start,end[,label] header",
     .shape = "CSV with a file,start,end header"},
};

}  // namespace

std::span<const AnnotationFormat> AnnotationFormats() {
    return kFormats;
}

// Every row is scanned, so the unclaimed row is found wherever it sits in the table. An empty file
// is claimed by no row and gets that fallback. This relies on the table holding a row whose claims
// is null.
const AnnotationFormat& SniffAnnotationFormat(const std::vector<AnnotationLine>& lines) {
    const AnnotationFormat* unclaimed = nullptr;
    for (const AnnotationFormat& format : kFormats) {
        if (format.claims == nullptr) {
            unclaimed = &format;
        } else if (!lines.empty() && format.claims(lines.front())) {
            return format;
        }
    }
    return *unclaimed;
}

std::string AnnotationFormatsHelp() {
    std::vector<std::string> formats;
    std::vector<std::string> beside;
    for (const AnnotationFormat& format : kFormats) {
        formats.emplace_back(format.help);
        // Only formats with a suffix join the --truth auto list; with this table that is X.txt or
        // X.Table.1.selections.txt.
        if (format.besideSuffix != nullptr)
            beside.push_back(std::string("X") + format.besideSuffix);
    }
    return ListOf(formats, ", ", ", or ") +
           "; rows that name files (CSV, Raven Begin File) are tied to the recordings of that "
           "file name. auto: " +
           ListOf(beside, ", ", " or ") + " beside each recording X.wav.";
}

std::string AnnotationFormatShapes() {
    std::vector<std::string> shapes;
    for (const AnnotationFormat& format : kFormats) shapes.emplace_back(format.shape);
    return " (annotations are " + ListOf(shapes, "; ", "; or ") + ")";
}
