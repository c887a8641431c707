/*
 * Keeps the places of decoding damage in the order they are reported, at most kMostNotes of them,
 * and only counts those beyond. Resumed, Stopped, EndedEarly and Unmeasured each add a Place with
 * its Outcome; Resumed may instead extend the last note. Text joins the notes, each worded by Note
 * from Seconds and Trimmed. ReadLog is separate and looks only at log text written after a given
 * offset.
 */
#include "recording/decode_damage.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Frames over rate with three decimals, e.g. 24576 frames at 16000 per second give "1.536 s"; a
// rate of 0 gives "0.000 s".
std::string Seconds(std::uint64_t frames, std::uint32_t rate) {
    char text[48];
    std::snprintf(text, sizeof text, "%.3f s", rate > 0 ? static_cast<double>(frames) / rate : 0.0);
    return text;
}

// The library's messages may begin with "Error : " and end with a full stop; the note
// has its own words around them.
std::string Trimmed(std::string reason) {
    static constexpr char kPrefix[] = "Error : ";
    // rfind at 0 matches only at the very start; sizeof less one leaves out the terminator, so
    // "Error : lost sync. " ends as "lost sync".
    if (reason.rfind(kPrefix, 0) == 0) reason.erase(0, sizeof kPrefix - 1);
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
    return reason;
}

}  // namespace

CDecodeDamage::LogFindings CDecodeDamage::ReadLog(const std::string& log, std::size_t from) {
    LogFindings found;
    // An offset at or past the log's end finds nothing, so a caller can pass the log's length from
    // the previous call.
    if (from >= log.size()) return found;
    const std::string added = log.substr(from);
    // libogg's own wording as the library logs it: "Warning, libogg reports a hole at N
    // bytes." after a missing page, "Skipped N bytes looking for the next page." after
    // one that failed its checksum.
    static constexpr char kHole[] = "libogg reports a hole at ";
    const std::size_t hole = added.find(kHole);
    if (hole != std::string::npos) {
        found.hole = true;
        const char* digits = added.c_str() + hole + sizeof kHole - 1;
        char* end = nullptr;
        const unsigned long long byte = std::strtoull(digits, &end, 10);
        // strtoull stops at the first non-digit, so "hole at 4096 bytes." gives 4096; with no
        // digits the hole stays without a byte.
        if (end != digits) found.holeEnd = byte;
    }
    // A skipped page gives no offset, so only hole is set.
    if (added.find("bytes looking for the next page") != std::string::npos) found.hole = true;
    found.cutShort = added.find("ended unexpectedly") != std::string::npos;
    return found;
}

void CDecodeDamage::Add(const Place& place) {
    // Once kMostNotes places are kept, later ones only raise the count Text reports.
    if (m_notes.size() >= kMostNotes) {
        ++m_more;
        return;
    }
    m_notes.push_back(place);
}

std::string CDecodeDamage::Note(const Place& place) {
    std::string note = "at " + Seconds(place.at, place.rate) + " (" + Trimmed(place.reason);
    if (place.byte) note += ", before byte " + std::to_string(*place.byte);
    note += "): ";
    switch (place.outcome) {
        case Outcome::Silence:
            // A resume at or before the damage frame means no frames were replaced.
            note += place.resumed > place.at
                        ? Seconds(place.resumed - place.at, place.rate) + " replaced by silence"
                        : "nothing missing";
            break;
        case Outcome::Stopped:
            note += "the rest cannot be decoded";
            break;
        case Outcome::Ended:
            note += "the audio ends there";
            break;
        case Outcome::Unmeasured:
            note += "audio missing, later positions are early by its length";
            break;
    }
    return note;
}

void CDecodeDamage::Resumed(std::uint64_t at, std::uint64_t resumed, std::uint32_t rate,
                            const std::string& reason, std::optional<std::uint64_t> byte) {
    // The last note is the latest place only while nothing was dropped; both bytes must be present
    // and equal, so damage without a byte always gets a new note.
    if (!m_notes.empty() && m_more == 0) {
        Place& last = m_notes.back();
        if (last.outcome == Outcome::Silence && last.reason == reason && last.byte == byte &&
            byte) {
            last.resumed = resumed;
            return;
        }
    }
    Add({at, resumed, rate, reason, byte, Outcome::Silence});
}

void CDecodeDamage::Stopped(std::uint64_t at, std::uint32_t rate, const std::string& reason,
                            std::optional<std::uint64_t> byte) {
    Add({at, at, rate, reason, byte, Outcome::Stopped});
}

void CDecodeDamage::EndedEarly(std::uint64_t at, std::uint32_t rate, const std::string& reason) {
    Add({at, at, rate, reason, std::nullopt, Outcome::Ended});
}

void CDecodeDamage::Unmeasured(std::uint64_t at, std::uint32_t rate, const std::string& reason,
                               std::optional<std::uint64_t> byte) {
    Add({at, at, rate, reason, byte, Outcome::Unmeasured});
}

std::string CDecodeDamage::Text() const {
    if (m_notes.empty()) return "";
    std::string text = "damaged";
    for (std::size_t i = 0; i < m_notes.size(); ++i)
        text += (i == 0 ? " " : "; ") + Note(m_notes[i]);
    // E.g. three dropped places end the text with "; and at 3 more places".
    if (m_more > 0) text += "; and at " + std::to_string(m_more) + " more places";
    return text;
}
