/*
 * Checks that CRecordingStream, opened on a WAV file with a target rate and a tap count, delivers
 * 16-bit little-endian samples that match either the file's own data bytes or a one-shot decode
 * and conversion of the same file. Helpers write WAV files into a temporary directory, drain the
 * stream in 4096-byte periods, and build the expected bytes through DecodePcm and
 * ConvertSampleRate. The tests cover a pass-through file, several conversion setups long enough to
 * span more than one read chunk, files that Open must refuse with a named reason, and a data chunk
 * whose declared size is larger than the file.
 */
#include "cli/recording_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "dsp/pcm_decoder.h"
#include "dsp/sample_rate_converter.h"
#include "support/wav_builder.h"

namespace {

using wavtest::Bytes;

// Everything the stream delivers, read in capture periods of 4096 bytes.
Bytes ReadAll(CRecordingStream& stream) {
    // The loop ends when Read returns false or returns zero bytes, so the check on the error text
    // afterwards is what tells a failure apart from the end of the data.
    Bytes all, period(4096);
    std::size_t got = 0;
    std::string error;
    while (stream.Read(period.data(), period.size(), &got, &error) && got > 0) {
        // Each period must hold whole 16-bit samples; an odd count would mean the stream split a
        // sample across reads.
        EXPECT_EQ(got % 2, 0u);
        all.insert(all.end(), period.begin(), period.begin() + static_cast<std::ptrdiff_t>(got));
    }
    EXPECT_TRUE(error.empty()) << error;
    return all;
}

// The same seed always gives the same samples within ±20000, so the file and the expected result
// are built from identical values.
std::vector<std::int16_t> Noise(std::size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-20000, 20000);
    std::vector<std::int16_t> v(count);
    for (auto& s : v) s = static_cast<std::int16_t>(d(rng));
    return v;
}

// The one-shot path: decode the first channel, convert the whole buffer with the
// reference converter, round and clip.
Bytes OneShot(const Bytes& format, const Bytes& data, std::uint32_t target, std::uint32_t taps) {
    // Only the 16-byte PCM part of the format body is copied, and cbSize stays zero from the
    // value-initialisation.
    WAVEFORMATEX f{};
    std::memcpy(static_cast<void*>(&f), format.data(),
                16);  // the record's first 16 bytes as stored
    // This turns the byte count into frames, for example 50000 stereo 16-bit frames are 200000
    // bytes and 200000 / (2 * 2) = 50000; the decoder gets one slot per frame because it keeps
    // only the first channel.
    const std::uint32_t frames =
        static_cast<std::uint32_t>(data.size() / (f.nChannels * (f.wBitsPerSample / 8)));
    auto values = std::make_unique<double[]>(frames);
    EXPECT_EQ(
        DecodePcm(&f, data.data(), static_cast<std::uint32_t>(data.size()), values.get(), frames),
        S_OK);
    std::uint32_t count = frames;
    // At equal rates the converter is skipped, which is the case list's "decode and round only"
    // path.
    if (f.nSamplesPerSec != target) {
        EXPECT_EQ(ConvertSampleRate(&values, &count, target, f.nSamplesPerSec, taps), S_OK);
    }
    Bytes out;
    for (std::uint32_t i = 0; i < count; ++i) {
        // This scales the ±1 range to 16-bit and rounds; clipping turns a full-scale 1.0, which
        // gives 32768, into 32767.
        double s = std::round(values[i] * 32768.0);
        s = s < -32768.0 ? -32768.0 : (s > 32767.0 ? 32767.0 : s);
        const auto v = static_cast<std::int16_t>(s);
        // The low byte is written first, giving little-endian order.
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    return out;
}

// A mono 16-bit file already at the target rate must come back unchanged. Its 30001 samples make
// 60002 bytes, which is not a multiple of 4096, so the last period is partial, and progress must
// reach exactly 1.0.
TEST(RecordingStream, CaptureFormatPassesByteForByte) {
    wavtest::TempDir dir;
    const Bytes data = wavtest::Pcm16(Noise(30001, 1));
    const std::string path =
        dir.Write("mono.wav", wavtest::SimpleWav(wavtest::FormatBody(1, 1, 8000, 16), data));
    CRecordingStream stream;
    std::string error;
    ASSERT_TRUE(stream.Open(path, 8000, 63, &error)) << error;
    EXPECT_EQ(ReadAll(stream), data);
    EXPECT_DOUBLE_EQ(stream.Progress(), 1.0);
}

struct ConversionCase {
    std::uint16_t channels, bits;
    std::uint32_t sourceRate, targetRate, taps;
    std::size_t frames;  // more than one read chunk, so the stream crosses chunk boundaries
};

// Streaming the converter chunk by chunk gives exactly the one-shot result.
TEST(RecordingStream, StreamedConversionEqualsOneShot) {
    const ConversionCase cases[] = {
        {2, 16, 44100, 8000, 63, 50000},   // stereo, pre-filter and resampler
        {1, 16, 44100, 16000, 64, 40000},  // even tap count
        {1, 16, 8000, 16000, 63, 20000},   // up: resampler only
        {1, 8, 8000, 8000, 63, 20000},     // 8-bit at the rate: decode and round only
        {2, 16, 8000, 8000, 63, 20000},    // stereo at the rate: first channel
        {1, 16, 22050, 8000, 1, 17000},    // a single tap only scales
    };
    wavtest::TempDir dir;
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sourceRate << "->" << c.targetRate << " ch"
                                        << c.channels << " b" << c.bits);
        Bytes data;
        // The 8-bit cases in the list are mono, so one random byte per frame fills the data.
        if (c.bits == 16) {
            data = wavtest::Pcm16(Noise(c.frames * c.channels, 7));
        } else {
            std::mt19937 rng(3);
            for (std::size_t i = 0; i < c.frames; ++i)
                data.push_back(static_cast<std::uint8_t>(rng()));
        }
        const Bytes format = wavtest::FormatBody(1, c.channels, c.sourceRate, c.bits);
        // Every case reuses the name c.wav, but each iteration opens it with a fresh stream
        // object.
        const std::string path = dir.Write("c.wav", wavtest::SimpleWav(format, data));
        CRecordingStream stream;
        std::string error;
        ASSERT_TRUE(stream.Open(path, c.targetRate, c.taps, &error)) << error;
        const Bytes streamed = ReadAll(stream);
        const Bytes expected = OneShot(format, data, c.targetRate, c.taps);
        // Sizes are compared first, so memcmp never reads past the end of the shorter buffer.
        ASSERT_EQ(streamed.size(), expected.size());
        EXPECT_EQ(std::memcmp(streamed.data(), expected.data(), expected.size()), 0);
    }
}

// Open must fail and put a reason in the error text for four bytes with no RIFF header, 24-bit
// PCM, format tag 3 at 32 bits, and an extensible format body.
TEST(RecordingStream, RefusesWhatCannotBeDecoded) {
    wavtest::TempDir dir;
    const struct {
        Bytes file;
        const char* message;
    } cases[] = {
        {Bytes{'n', 'o', 'p', 'e'}, "not a readable RIFF/WAVE file"},
        {wavtest::SimpleWav(wavtest::FormatBody(1, 1, 8000, 24), Bytes(30)),
         "unsupported audio format"},
        {wavtest::SimpleWav(wavtest::FormatBody(3, 1, 8000, 32), Bytes(32)),
         "unsupported audio format"},
        {wavtest::SimpleWav(wavtest::ExtensibleFormatBody(1, 8000, 16), Bytes(32)),
         "unsupported audio format"},
    };
    for (const auto& c : cases) {
        CRecordingStream stream;
        std::string error;
        EXPECT_FALSE(stream.Open(dir.Write("bad.wav", c.file), 8000, 63, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    // A file that does not exist only has to fail; its message is not checked.
    CRecordingStream missing;
    std::string error;
    EXPECT_FALSE(missing.Open(dir.Path() + "/absent.wav", 8000, 63, &error));
}

// A data chunk that claims more than the file holds delivers what is there.
TEST(RecordingStream, ShortFileDeliversWhatItHolds) {
    // The data chunk header declares 1 << 30 bytes but only 2000 follow, and the stream must
    // return exactly those 2000 bytes and end without an error.
    wavtest::TempDir dir;
    const Bytes data = wavtest::Pcm16(Noise(1000, 5));
    const std::vector<wavtest::Chunk> chunks = {{"fmt ", wavtest::FormatBody(1, 1, 8000, 16)},
                                                {"data", data, 1u << 30}};
    CRecordingStream stream;
    std::string error;
    ASSERT_TRUE(stream.Open(dir.Write("short.wav", wavtest::Riff(chunks)), 8000, 63, &error))
        << error;
    EXPECT_EQ(ReadAll(stream), data);
}

}  // namespace
