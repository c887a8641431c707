/*
 * Builds WAVE and other RIFF byte images in memory for tests and writes them to disk.
 * Little-endian writers feed FormatBody, which makes a fmt chunk body; Riff wraps chunk bodies in
 * ids and sizes, and SimpleWav and Pcm16Wav chain these into a two-chunk file. Sizes default to
 * the real byte counts but can be overridden per chunk and for the whole RIFF, and BodyOffset
 * finds where a chunk's body lands in Riff's output. TempDir gives a test a fresh directory that
 * is deleted with it.
 */
#include "support/wav_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace wavtest {

namespace {

// Little-endian: 0x1234 is written as 34 12.
void Put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}

void PutId(Bytes& b, const std::string& id) {
    // Riff passes both chunk ids and the form type through here, so a wrong length throws
    // std::invalid_argument instead of writing a malformed header.
    if (id.size() != 4) throw std::invalid_argument("chunk id must have four characters");
    b.insert(b.end(), id.begin(), id.end());
}

}  // namespace

Bytes FormatBody(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                 std::uint16_t bits) {
    Bytes b;
    // Block align and byte rate follow from the layout: two channels of 16 bits at 8000 Hz give
    // align 4 and 32000 bytes per second.
    const auto align = static_cast<std::uint16_t>(channels * (bits / 8));
    Put16(b, tag);
    Put16(b, channels);
    Put32(b, rate);
    Put32(b, rate * align);
    Put16(b, align);
    Put16(b, bits);
    return b;
}

Bytes ExtensibleFormatBody(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    Bytes b = FormatBody(0xFFFE, channels, rate, bits);
    Put16(b, 22);                           // extra size
    Put16(b, bits);                         // valid bits
    Put32(b, channels == 1 ? 0x4u : 0x3u);  // channel mask
    // Integer-PCM sub-format GUID 00000001-0000-0010-8000-00aa00389b71.
    const std::uint8_t guid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                   0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    b.insert(b.end(), guid, guid + 16);
    return b;
}

Bytes Pcm16(const std::vector<std::int16_t>& samples) {
    Bytes b;
    // The cast to unsigned keeps the two's-complement bits, so -1 is written as FF FF.
    for (std::int16_t s : samples) Put16(b, static_cast<std::uint16_t>(s));
    return b;
}

std::vector<std::int16_t> Quantize16(const std::vector<double>& values) {
    std::vector<std::int16_t> out;
    out.reserve(values.size());
    for (double v : values) {
        // Scaled by 32768 and clamped, so -1.0 maps to -32768 while 1.0 would give 32768 and is
        // held at 32767.
        const long s = std::clamp(std::lround(v * 32768.0), -32768L, 32767L);
        out.push_back(static_cast<std::int16_t>(s));
    }
    return out;
}

Bytes Pcm8(const std::vector<std::uint8_t>& samples) {
    return Bytes(samples.begin(), samples.end());
}

std::vector<std::int16_t> Interleave(const std::vector<std::int16_t>& left,
                                     const std::vector<std::int16_t>& right) {
    std::vector<std::int16_t> out;
    // Pairs stop at the shorter channel; extra samples in the longer one are dropped.
    for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
        out.push_back(left[i]);
        out.push_back(right[i]);
    }
    return out;
}

std::vector<std::int16_t> Sine(std::size_t count, double frequency, std::uint32_t rate,
                               double amplitude) {
    std::vector<std::int16_t> out(count);
    for (std::size_t n = 0; n < count; ++n)
        out[n] = static_cast<std::int16_t>(std::lround(
            32767.0 * amplitude * std::sin(2.0 * M_PI * frequency * double(n) / double(rate))));
    return out;
}

Bytes Riff(const std::vector<Chunk>& chunks, const char* form,
           std::optional<std::uint32_t> riffSize) {
    Bytes body;
    PutId(body, form);
    for (const Chunk& c : chunks) {
        PutId(body, c.id);
        // A declared size is written as given even when it disagrees with the body, and the pad
        // byte is never counted in the chunk's size, only in the RIFF size, since it lands in
        // body.
        Put32(body, c.declaredSize.value_or(static_cast<std::uint32_t>(c.body.size())));
        body.insert(body.end(), c.body.begin(), c.body.end());
        if (c.pad && (c.body.size() & 1)) body.push_back(0);
    }
    Bytes out;
    PutId(out, "RIFF");
    Put32(out, riffSize.value_or(static_cast<std::uint32_t>(body.size())));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes SimpleWav(const Bytes& format, const Bytes& data) {
    return Riff({Chunk{"fmt ", format}, Chunk{"data", data}});
}

Bytes Pcm16Wav(std::uint32_t rate, std::uint16_t channels,
               const std::vector<std::int16_t>& samples) {
    return SimpleWav(FormatBody(1, channels, rate, 16), Pcm16(samples));
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Closing flushes, so a failure to open, write or flush all show up here as false.
    return !out.fail();
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint64_t BodyOffset(const std::vector<Chunk>& chunks, std::size_t index) {
    // 12 covers RIFF, its size and the form type; each earlier chunk adds an 8-byte header, its
    // body and any pad byte, and the final 8 skips the wanted chunk's own header. Declared sizes
    // are ignored because Riff writes the real body. For a 16-byte fmt chunk then data, index 1
    // gives 12 + 24 + 8 = 44.
    std::uint64_t pos = 12;
    for (std::size_t i = 0; i < index; ++i)
        pos += 8 + chunks[i].body.size() + ((chunks[i].pad && (chunks[i].body.size() & 1)) ? 1 : 0);
    return pos + 8;
}

TempDir::TempDir(const std::string& prefix, const std::string& parent) {
    const char* base = std::getenv("TMPDIR");
    // An explicit parent wins; otherwise TMPDIR when set and non-empty, else /tmp.
    const std::string folder =
        !parent.empty() ? parent : std::string(base && *base ? base : "/tmp");
    std::string pattern = folder + "/" + prefix + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload does not throw, so a failed removal leaves the directory behind
    // instead of throwing from a destructor.
    std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::Write(const std::string& name, const Bytes& bytes) const {
    const std::string path = File(name);
    if (!WriteFile(path, bytes)) throw std::runtime_error("cannot write " + path);
    return path;
}

}  // namespace wavtest
