#include "annotations/audacity_labels.h"

#include "annotations/annotation_formats.h"
#include "base/bounded_file.h"

bool ParseAudacityLabels(const std::string& path, const std::vector<AnnotationLine>& lines,
                         std::vector<TruthRow>* rows, bool* namesFiles, std::string* error) {
    *namesFiles = false;
    // Labels take every file no other format claims, so a first line that is not a
    // label fits no format at all: the error then says what each format looks like.
    std::size_t previousLabelLine = 0;  // line number of the label just read; 0 = none
    for (const AnnotationLine& line : lines) {
        if (line.text[0] == '\\') {
            // A spectral label's frequency line belongs to the label on the line before.
            if (previousLabelLine == 0 || previousLabelLine + 1 != line.number) {
                *error = LineError(path, line.number,
                                   "a spectral label line (starting with '\\') without its label "
                                   "on the line before");
                return false;
            }
            previousLabelLine = 0;
            continue;
        }
        const std::vector<std::string> fields = SplitFields(line.text, '\t');
        if (fields.size() < 2) {
            *error = LineError(path, line.number,
                               "expected start<TAB>end<TAB>label (an Audacity label), found '" +
                                   Excerpt(line.text) + "'");
            if (&line == &lines.front()) *error += AnnotationFormatShapes();
            return false;
        }
        TruthRow row;
        if (!ReadTruthSpan(path, line.number, fields[0], fields[1], &row, error)) {
            if (&line == &lines.front()) *error += AnnotationFormatShapes();
            return false;
        }
        // The label is the rest of the line, tabs included.
        for (std::size_t i = 2; i < fields.size(); ++i) {
            if (i > 2) row.label += '\t';
            row.label += fields[i];
        }
        rows->push_back(std::move(row));
        previousLabelLine = line.number;
    }
    return true;
}
