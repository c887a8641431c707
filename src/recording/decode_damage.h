#pragma once
// Damage met while decoding a compressed recording, told as one line: where it lies on
// the recording's clock (seconds from its first frame), what the library said, the byte
// offset when the library names one, and what became of the audio there (replaced by
// silence of a given length, so later positions keep their place; or the rest could not
// be decoded). Also reads the library's log for the damage it notes there without an
// error: pages missing from an Ogg stream, and an Ogg stream cut short.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CDecodeDamage {
public:
    // What the library's log says about the stream beyond its first `from` characters.
    struct LogFindings {
        bool hole = false;                     // Ogg pages missing or skipped as corrupt
        std::optional<std::uint64_t> holeEnd;  // the byte before which they lie
        bool cutShort = false;                 // the Ogg stream ends without its last page
    };
    static LogFindings ReadLog(const std::string& log, std::size_t from);

    // Damage at frame `at` (of rate frames per second) with the library's reason,
    // decoded on from frame `resumed` on, the frames in between given as silence. The
    // same damage met again (same reason and byte) extends the place already noted.
    void Resumed(std::uint64_t at, std::uint64_t resumed, std::uint32_t rate,
                 const std::string& reason, std::optional<std::uint64_t> byte);
    // Damage at frame `at` after which nothing more could be decoded.
    void Stopped(std::uint64_t at, std::uint32_t rate, const std::string& reason,
                 std::optional<std::uint64_t> byte);
    // The audio ended at frame `at` before the file's end as the file tells it (reason).
    void EndedEarly(std::uint64_t at, std::uint32_t rate, const std::string& reason);
    // Damage whose extent cannot be measured (a stream that cannot be searched):
    // positions after it are early by the missing stretch.
    void Unmeasured(std::uint64_t at, std::uint32_t rate, const std::string& reason,
                    std::optional<std::uint64_t> byte);

    bool Empty() const { return m_notes.empty(); }
    // "damaged at 1.536 s (flac decoder lost sync): 0.512 s replaced by silence; at ...",
    // the first kMostNotes places and how many more; empty when there is none.
    std::string Text() const;

    static constexpr std::size_t kMostNotes = 8;

private:
    enum class Outcome { Silence, Stopped, Ended, Unmeasured };
    struct Place {
        std::uint64_t at = 0;       // frame where the damage lies
        std::uint64_t resumed = 0;  // Silence: frame where decoding went on
        std::uint32_t rate = 0;
        std::string reason;
        std::optional<std::uint64_t> byte;
        Outcome outcome = Outcome::Stopped;
    };
    void Add(const Place& place);
    static std::string Note(const Place& place);

    std::vector<Place> m_notes;
    std::size_t m_more = 0;  // places beyond kMostNotes
};
