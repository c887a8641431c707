/*
 * Splits the manifest text into lines, parses each as JSON and requires its string members path,
 * outcome and scan. A line whose outcome is "scanned" is sorted by whether its scan field equals
 * this scan's hash in hex digits. A recording found scanned by this scan is taken out of the other
 * set, so it never counts as another scan's. RemainingRecordings then filters the caller's list
 * against those two sets.
 */
#include "scan/manifest_reader.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/bounded_file.h"
#include "scan/json_value.h"
#include "scan/manifest_writer.h"
#include "scan/scan_identity.h"

bool ReadManifest(const std::string& path, std::uint64_t scanHash, ManifestContents* contents,
                  std::string* error) {
    *contents = {};
    struct stat st {};
    // Only a missing file counts as an empty manifest; any other stat failure goes on to the read,
    // which reports it.
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return true;
    std::string text;
    if (!ReadBoundedFile(path, FileBounds{.maxBytes = kMaxManifestBytes}, &text, error)) {
        return false;
    }
    const std::string hash = HexDigits(scanHash);
    std::size_t start = 0;
    std::size_t number = 0;
    while (start < text.size()) {
        ++number;
        const std::size_t end = text.find('\n', start);
        const bool last = end == std::string::npos;
        const std::string_view line =
            std::string_view(text).substr(start, last ? std::string::npos : end - start);
        // A last line with no '\n' after it ends the loop.
        start = last ? text.size() : end + 1;
        // Blank lines are skipped but still counted, so error line numbers match the file.
        if (line.empty()) continue;
        const std::optional<JsonValue> value = ParseJson(line);
        const std::optional<std::string> recording =
            value ? value->StringMember("path") : std::nullopt;
        const std::optional<std::string> outcome =
            value ? value->StringMember("outcome") : std::nullopt;
        const std::optional<std::string> scan = value ? value->StringMember("scan") : std::nullopt;
        if (!recording || !outcome || !scan) {
            // Cut short by a run killed while writing it: the recording was not finished.
            if (last && std::string_view(kManifestLineStart).substr(0, line.size()) ==
                            line.substr(0, std::string_view(kManifestLineStart).size())) {
                break;
            }
            *error = path + ": line " + std::to_string(number) +
                     ": not a manifest line (path, outcome and scan); not resuming from it";
            return false;
        }
        ++contents->lines;
        // Damaged or unreadable outcomes count as lines but mark nothing, so those recordings are
        // scanned again.
        if (*outcome != "scanned") continue;
        if (*scan == hash) {
            contents->scanned.insert(*recording);
            contents->scannedByOther.erase(*recording);
        } else if (contents->scanned.count(*recording) == 0) {
            contents->scannedByOther.insert(*recording);
        }
    }
    return true;
}

ResumedList RemainingRecordings(const std::vector<std::string>& recordings,
                                const ManifestContents& contents) {
    ResumedList list;
    for (const std::string& path : recordings) {
        // Standard input is never taken as done.
        if (path != "-" && contents.scanned.count(path) != 0) {
            ++list.done;
            continue;
        }
        if (contents.scannedByOther.count(path) != 0) ++list.rescanned;
        list.remaining.push_back(path);
    }
    return list;
}
