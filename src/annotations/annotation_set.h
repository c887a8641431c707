#pragma once
// The annotations of each recording of a scan, from one annotation file (--truth FILE)
// or from the file beside each recording (--truth auto).
#include <cstddef>
#include <map>
#include <string>
#include <vector>

// One annotated span of a recording.
struct Annotation {
    double start = 0.0;  // s from the recording's start
    double end = 0.0;    // s, at or after start
    std::string label;
};

class CAnnotationSet {
public:
    // truth: an annotation file, or "auto" for the one file beside each recording X.wav
    // that a format of AnnotationFormats() names (X.txt for Audacity labels,
    // X.Table.1.selections.txt for a Raven table). A file that names
    // recordings (CSV, Raven with Begin File) ties its rows to them by file name;
    // one that does not applies to the single recording given. False with *error
    // naming the file (and line) and the cause.
    bool Load(const std::string& truth, const std::vector<std::string>& recordings,
              std::string* error);

    // The annotations of a recording (as given to Load), by start then end.
    const std::vector<Annotation>& For(const std::string& recording) const;

    // Rows that name no recording of the scan, and the first such name.
    std::size_t LeftOut() const { return m_leftOut; }
    const std::string& FirstLeftOutName() const { return m_firstLeftOut; }
    // Annotation files read that hold no annotation at all (a header alone, or an
    // empty file): every event scores as a false alarm, which is rarely meant.
    const std::vector<std::string>& EmptyFiles() const { return m_emptyFiles; }

private:
    bool LoadBeside(const std::vector<std::string>& recordings, std::string* error);
    bool LoadOne(const std::string& path, const std::vector<std::string>& recordings,
                 std::string* error);

    std::map<std::string, std::vector<Annotation>> m_byRecording;
    std::size_t m_leftOut = 0;
    std::string m_firstLeftOut;
    std::vector<std::string> m_emptyFiles;
};

// The last component of a path, after its last '/' or '\'.
std::string FileNameOf(const std::string& path);
