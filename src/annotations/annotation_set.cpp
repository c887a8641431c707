/*
 * Gathers annotations per recording, either from one truth file or, with --truth auto, from one
 * file beside each recording, then sorts each recording's list by start and end. Load resets all
 * state, gives every recording an entry, and hands off to LoadBeside or LoadOne. Both read through
 * CTruthTable and note files with no rows. LoadOne also counts rows naming no given recording.
 */
#include "annotations/annotation_set.h"

#include <algorithm>
#include <filesystem>

#include "annotations/annotation_formats.h"
#include "annotations/truth_table.h"

namespace {

Annotation FromRow(const TruthRow& row) {
    return Annotation{row.start, row.end, row.label};
}

bool Exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored);
}

// The recording's path without its extension ("a/rec.wav" -> "a/rec").
std::string Stem(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a folder, so "a.b/rec" is kept whole; only the last
    // dot is cut, so "rec.x.wav" gives "rec.x".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    return path.substr(0, dot);
}

// Which of the files --truth auto looked for exist, when not exactly one does.
std::string WhichExist(const std::vector<std::string>& found, std::size_t lookedFor) {
    // lookedFor is the number of suffixed formats; with two, the wording becomes neither or both.
    if (found.empty()) return lookedFor == 2 ? " (neither exists)" : " (none exists)";
    if (found.size() == 2 && lookedFor == 2) return " (both exist)";
    return " (" + ListOf(found, ", ", " and ") + " exist)";
}

}  // namespace

std::string FileNameOf(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool CAnnotationSet::Load(const std::string& truth, const std::vector<std::string>& recordings,
                          std::string* error) {
    m_byRecording.clear();
    m_leftOut = 0;
    m_firstLeftOut.clear();
    m_emptyFiles.clear();
    // operator[] inserts an empty list for each recording, so every given recording has an entry
    // even with no rows.
    for (const std::string& recording : recordings) m_byRecording[recording];
    const bool ok =
        truth == "auto" ? LoadBeside(recordings, error) : LoadOne(truth, recordings, error);
    if (!ok) return false;
    for (auto& [recording, annotations] : m_byRecording) {
        // stable_sort keeps file order among annotations with equal start and end.
        std::stable_sort(annotations.begin(), annotations.end(),
                         [](const Annotation& a, const Annotation& b) {
                             return a.start != b.start ? a.start < b.start : a.end < b.end;
                         });
    }
    return true;
}

// A recording not passed to Load gets the shared empty list, not a new map entry.
const std::vector<Annotation>& CAnnotationSet::For(const std::string& recording) const {
    static const std::vector<Annotation> kNone;
    const auto it = m_byRecording.find(recording);
    return it == m_byRecording.end() ? kNone : it->second;
}

bool CAnnotationSet::LoadBeside(const std::vector<std::string>& recordings, std::string* error) {
    for (const std::string& recording : recordings) {
        // Every format with a file name beside the recording, in the table's order.
        std::vector<std::string> candidates;
        std::vector<std::string> found;
        for (const AnnotationFormat& format : AnnotationFormats()) {
            if (format.besideSuffix == nullptr) continue;
            candidates.push_back(Stem(recording) + format.besideSuffix);
            if (Exists(candidates.back())) found.push_back(candidates.back());
        }
        // Zero matches or two both fail, and the failure stops the whole load. The message lists
        // every name looked for.
        if (found.size() != 1) {
            *error = recording + ": --truth auto needs exactly one of " +
                     ListOf(candidates, ", ", " and ") + WhichExist(found, candidates.size());
            return false;
        }
        CTruthTable table;
        if (!table.Load(found.front(), error)) return false;
        if (table.Rows().empty()) m_emptyFiles.push_back(found.front());
        // The file beside a recording is that recording's, whatever file names it holds.
        std::vector<Annotation>& into = m_byRecording[recording];
        for (const TruthRow& row : table.Rows()) into.push_back(FromRow(row));
    }
    return true;
}

bool CAnnotationSet::LoadOne(const std::string& path, const std::vector<std::string>& recordings,
                             std::string* error) {
    CTruthTable table;
    if (!table.Load(path, error)) return false;
    if (table.Rows().empty()) m_emptyFiles.push_back(path);
    // Rows without file names can only be assigned to a single recording.
    if (!table.NamesFiles()) {
        if (recordings.size() != 1) {
            *error = path + ": " + table.Format().name +
                     " name no recording, so they apply to one recording only, and " +
                     std::to_string(recordings.size()) +
                     " were given (use CSV with a file column, a Raven table with Begin File, "
                     "or --truth auto)";
            return false;
        }
        for (const TruthRow& row : table.Rows()) {
            m_byRecording[recordings[0]].push_back(FromRow(row));
        }
        return true;
    }
    // Rows name recordings by file name; two recordings of one name cannot be told apart.
    std::map<std::string, std::string> byName;
    for (const std::string& recording : recordings) {
        // try_emplace keeps the first recording for each name. The same path given twice is
        // accepted, but two different paths ending in one name fail.
        const auto [it, fresh] = byName.try_emplace(FileNameOf(recording), recording);
        if (!fresh && it->second != recording) {
            *error = path + ": its rows name recordings by file name, and " + it->second + " and " +
                     recording + " share the name " + it->first;
            return false;
        }
    }
    for (const TruthRow& row : table.Rows()) {
        // The row's file is cut to its file name too, so a row naming "x/rec.wav" matches the
        // recording "y/rec.wav".
        const auto it = byName.find(FileNameOf(row.file));
        if (it == byName.end()) {
            // Rows that match no recording are counted, and only the first one's file is kept for
            // a message.
            if (m_leftOut++ == 0) m_firstLeftOut = row.file;
            continue;
        }
        m_byRecording[it->second].push_back(FromRow(row));
    }
    return true;
}
