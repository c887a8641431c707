#pragma once
// Builds RIFF/WAVE images chunk by chunk (declared sizes may lie) and writes them into
// a temporary folder that is removed with its contents at the end of the test. Shared by
// the tests of every folder (library brimlock_test_support); plain C++, no Qt.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wavtest {

using Bytes = std::vector<std::uint8_t>;

struct Chunk {
    Chunk(std::string chunkId, Bytes chunkBody,
          std::optional<std::uint32_t> declared = std::nullopt, bool withPad = true)
        : id(std::move(chunkId)),
          body(std::move(chunkBody)),
          declaredSize(declared),
          pad(withPad) {}

    std::string id;                             // four characters
    Bytes body;                                 // written as given
    std::optional<std::uint32_t> declaredSize;  // header size field; body.size() when empty
    bool pad;                                   // write a pad byte after an odd body
};

// 16-byte format record: tag, channels, rate (Hz), bits; block align and byte rate derived.
Bytes FormatBody(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits);

// Extensible 40-byte record (tag 0xFFFE, extra size 22) with integer-PCM sub-format.
Bytes ExtensibleFormatBody(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits);

// Little-endian sample bytes.
Bytes Pcm16(const std::vector<std::int16_t>& samples);
Bytes Pcm8(const std::vector<std::uint8_t>& samples);

// Values at full scale 1.0 as 16-bit samples: round(value * 32768), clipped to
// -32768 .. 32767.
std::vector<std::int16_t> Quantize16(const std::vector<double>& values);

// Interleaves two channels of equal length.
std::vector<std::int16_t> Interleave(const std::vector<std::int16_t>& left,
                                     const std::vector<std::int16_t>& right);

// amplitude (0 .. 1 of full scale) * sin(2 pi frequency n / rate), n = 0 .. count-1.
std::vector<std::int16_t> Sine(std::size_t count, double frequency, std::uint32_t rate,
                               double amplitude);

// "RIFF" + size + form + chunks; riffSize overrides the computed size field.
Bytes Riff(const std::vector<Chunk>& chunks, const char* form = "WAVE",
           std::optional<std::uint32_t> riffSize = std::nullopt);

// The usual file: `fmt ` then `data`.
Bytes SimpleWav(const Bytes& format, const Bytes& data);

// The canonical 44-byte-header file of 16-bit PCM (interleaved when channels > 1).
Bytes Pcm16Wav(std::uint32_t rate, std::uint16_t channels,
               const std::vector<std::int16_t>& samples);

// Writes bytes to path, replacing the file. True when all were written and the file
// closed without an error.
bool WriteFile(const std::string& path, const Bytes& bytes);

// The whole file as bytes ("" when it cannot be read).
std::string ReadFileBytes(const std::string& path);

// Byte offset of a chunk's body when the chunks are laid out by Riff.
std::uint64_t BodyOffset(const std::vector<Chunk>& chunks, std::size_t index);

// A fresh folder <parent>/<prefix>XXXXXX, removed with its contents on destruction.
// An empty parent means $TMPDIR, or /tmp when that is unset or empty. Throws when the
// folder cannot be made.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "brimlock-samples-",
                     const std::string& parent = "");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    // Path()/name; nothing is created.
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    // Writes bytes to Path()/name and returns the full path.
    std::string Write(const std::string& name, const Bytes& bytes) const;

private:
    std::string m_path;
};

}  // namespace wavtest
