/*
 * Tests CRecordingStream, which opens a sound file, takes one channel or the mean of all, converts
 * it to a target rate and hands out 16-bit little-endian PCM through repeated Read calls. Each
 * test writes a WAV into a temporary folder with the wavtest helpers, drains the stream with
 * ReadAll and compares the bytes with an expectation built another way: the raw data when no
 * conversion is needed, a one-shot decode and conversion of the whole buffer, the plain 16-bit
 * file for other subtypes, a per-channel or mean reference, or an exact message. RoundToPcm16 is
 * checked on its own against library rounding.
 */
#include "recording/recording_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "dsp/pcm_decoder.h"
#include "dsp/sample_rate_converter.h"
#include "recording/pcm16_rounding.h"
#include "support/wav_builder.h"

namespace {

using wavtest::Bytes;

// Everything the stream delivers, read in capture periods of 4096 bytes.
Bytes ReadAll(CRecordingStream& stream) {
    // The 4096-byte period buffer is reused for every call, so only its first got bytes are new
    // each time.
    Bytes all, period(4096);
    std::size_t got = 0;
    std::string error;
    // Reading stops when Read returns false or delivers nothing; either way, a non-empty error
    // afterwards means a failure rather than the end.
    while (stream.Read(period.data(), period.size(), &got, &error) && got > 0) {
        // An odd count would split a 16-bit sample between two deliveries.
        EXPECT_EQ(got % 2, 0u);
        all.insert(all.end(), period.begin(), period.begin() + static_cast<std::ptrdiff_t>(got));
    }
    EXPECT_TRUE(error.empty()) << error;
    return all;
}

// The same seed always gives the same samples, so the expected bytes can be rebuilt; ±20000 leaves
// headroom below the 16-bit limits.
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
    // Only the first 16 bytes are copied, which hold the plain PCM fields; the rest of f, cbSize
    // included, stays zero from value-initialisation.
    WAVEFORMATEX f{};
    std::memcpy(static_cast<void*>(&f), format.data(),
                16);  // the record's first 16 bytes as stored
    // Frames are data bytes divided by bytes per frame; for example, 50000 stereo 16-bit frames
    // are 200000 bytes / (2 * 2).
    const std::uint32_t frames =
        static_cast<std::uint32_t>(data.size() / (f.nChannels * (f.wBitsPerSample / 8)));
    auto values = std::make_unique<double[]>(frames);
    EXPECT_EQ(
        DecodePcm(&f, data.data(), static_cast<std::uint32_t>(data.size()), values.get(), frames),
        S_OK);
    std::uint32_t count = frames;
    // With equal rates the decoded values are used as they are; otherwise ConvertSampleRate swaps
    // in a new buffer and changes count.
    if (f.nSamplesPerSec != target) {
        EXPECT_EQ(ConvertSampleRate(&values, &count, target, f.nSamplesPerSec, taps), S_OK);
    }
    Bytes out;
    for (std::uint32_t i = 0; i < count; ++i) {
        // std::round rounds halves away from zero, and clipping follows, so 0.99999 scales to
        // 32767.67, rounds to 32768 and is clipped to 32767.
        double s = std::round(values[i] * 32768.0);
        s = s < -32768.0 ? -32768.0 : (s > 32767.0 ? 32767.0 : s);
        const auto v = static_cast<std::int16_t>(s);
        // Low byte first, as the stream delivers little-endian samples.
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    return out;
}

// The rounding every delivered sample takes, against the plain library rounding it
// replaces: halves and their neighbours at every level, the clipping edges, the
// non-finite values, and random values over and past full scale.
TEST(Pcm16Rounding, EqualsLibraryRoundingAndClipping) {
    // Because a NaN fails every comparison, !(scaled > -32768.0) sends NaN and minus infinity, as
    // well as everything at or below the lower limit, to -32768.
    const auto plain = [](double value) -> std::int16_t {
        const double scaled = std::round(value * 32768.0);
        if (!(scaled > -32768.0)) return -32768;
        if (scaled > 32767.0) return 32767;
        return static_cast<std::int16_t>(scaled);
    };
    // Besides signed zeros, NaN, infinities and huge values, the list holds the values just under
    // half a step on either side of zero, which must round to zero.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  std::nan(""),
                                  HUGE_VAL,
                                  -HUGE_VAL,
                                  1e300,
                                  -1e300,
                                  0.49999999999999994 / 32768.0,
                                  -0.49999999999999994 / 32768.0};
    // Levels from -40002 to 40002 reach past both clipping edges; offsets of ±0.5 land exactly on
    // halves, and the two nextafter neighbours sit one ulp to either side, giving 80005 * 3 * 3
    // values.
    for (double level = -40002.0; level <= 40002.0; level += 1.0) {
        for (const double offset : {0.0, 0.5, -0.5}) {
            const double at = (level + offset) / 32768.0;
            values.insert(values.end(),
                          {at, std::nextafter(at, HUGE_VAL), std::nextafter(at, -HUGE_VAL)});
        }
    }
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> any(-1.5, 1.5);
    // Random values in ±1.5 scale to about ±49152, so about a third of them clip.
    for (int i = 0; i < 200000; ++i) values.push_back(any(rng));
    for (const double v : values) {
        // hexfloat prints the failing double exactly, which matters near halves.
        ASSERT_EQ(RoundToPcm16(v), plain(v)) << std::hexfloat << v;
    }
}

// Mono 16-bit at 8000 Hz read at 8000 Hz needs neither conversion nor mixing; the odd 30001 frames
// (60002 bytes) end in a partial period.
TEST(RecordingStream, CaptureFormatPassesByteForByte) {
    wavtest::TempDir dir;
    const Bytes data = wavtest::Pcm16(Noise(30001, 1));
    const std::string path =
        dir.Write("mono.wav", wavtest::SimpleWav(wavtest::FormatBody(1, 1, 8000, 16), data));
    CRecordingStream stream;
    std::string error;
    ASSERT_TRUE(stream.Open(path, 8000, 63, ChannelChoice{}, &error)) << error;
    EXPECT_EQ(ReadAll(stream), data);
    EXPECT_DOUBLE_EQ(stream.Progress(), 1.0);
}

struct ConversionCase {
    std::uint16_t channels, bits;
    std::uint32_t sourceRate, targetRate, taps;
    // With 4096-byte periods, 20000 frames at the target rate already need about ten reads.
    std::size_t frames;  // more than one read chunk, so the stream crosses chunk boundaries
};

// Streaming the converter chunk by chunk gives exactly the one-shot result.
TEST(RecordingStream, StreamedConversionEqualsOneShot) {
    const ConversionCase cases[] = {
        {2, 16, 44100, 8000, 63, 50000},   // stereo, pre-filter and resampler
        {1, 16, 44100, 16000, 64, 40000},  // even tap count
        {1, 16, 8000, 16000, 63, 20000},   // up: resampler only
        {1, 16, 300, 44100, 63, 2000},     // far up: the source is read in short steps
        {1, 8, 8000, 8000, 63, 20000},     // 8-bit at the rate: decode and round only
        {2, 16, 8000, 8000, 63, 20000},    // stereo at the rate: first channel
        {1, 16, 22050, 8000, 1, 17000},    // a single tap only scales
    };
    wavtest::TempDir dir;
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sourceRate << "->" << c.targetRate << " ch"
                                        << c.channels << " b" << c.bits);
        Bytes data;
        // The 8-bit case pushes one random byte per frame, which fits only because that case is
        // mono.
        if (c.bits == 16) {
            data = wavtest::Pcm16(Noise(c.frames * c.channels, 7));
        } else {
            std::mt19937 rng(3);
            for (std::size_t i = 0; i < c.frames; ++i)
                data.push_back(static_cast<std::uint8_t>(rng()));
        }
        // Format tag 1 is integer PCM; the same body is passed to OneShot so both paths read
        // identical fields.
        const Bytes format = wavtest::FormatBody(1, c.channels, c.sourceRate, c.bits);
        const std::string path = dir.Write("c.wav", wavtest::SimpleWav(format, data));
        CRecordingStream stream;
        std::string error;
        ASSERT_TRUE(stream.Open(path, c.targetRate, c.taps, ChannelChoice{}, &error)) << error;
        const Bytes streamed = ReadAll(stream);
        const Bytes expected = OneShot(format, data, c.targetRate, c.taps);
        // Sizes are compared first so the memcmp never runs past the shorter buffer.
        ASSERT_EQ(streamed.size(), expected.size());
        EXPECT_EQ(std::memcmp(streamed.data(), expected.data(), expected.size()), 0);
    }
}

// The same 16-bit values stored as 24-bit PCM, 32-bit float or in an extensible
// record give the bytes of the 16-bit file, at the rate and through conversion.
TEST(RecordingStream, OtherSubtypesOfTheSameValuesGiveTheSameBytes) {
    wavtest::TempDir dir;
    const std::vector<std::int16_t> samples = Noise(20000, 9);
    Bytes pcm24, float32;
    for (const std::int16_t v : samples) {
        // Each 24-bit sample is the 16-bit value shifted up by one byte, stored low byte first, so
        // it decodes to the same fraction of full scale.
        const auto u = static_cast<std::uint16_t>(v);
        pcm24.insert(pcm24.end(),
                     {0, static_cast<std::uint8_t>(u & 0xFF), static_cast<std::uint8_t>(u >> 8)});
        // Dividing a 16-bit integer by 32768 is exact in float, so the float file holds exactly
        // the same values.
        const float f = static_cast<float>(v) / 32768.0f;
        std::uint32_t bits = 0;
        std::memcpy(&bits, &f, 4);
        for (int i = 0; i < 4; ++i) float32.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    const std::string plain = dir.Write(
        "16.wav", wavtest::SimpleWav(wavtest::FormatBody(1, 1, 8000, 16), wavtest::Pcm16(samples)));
    // Format tag 3 is IEEE float; the extensible record wraps the same 16-bit PCM.
    const std::string others[] = {
        dir.Write("24.wav", wavtest::SimpleWav(wavtest::FormatBody(1, 1, 8000, 24), pcm24)),
        dir.Write("f32.wav", wavtest::SimpleWav(wavtest::FormatBody(3, 1, 8000, 32), float32)),
        dir.Write("x16.wav", wavtest::SimpleWav(wavtest::ExtensibleFormatBody(1, 8000, 16),
                                                wavtest::Pcm16(samples))),
    };
    for (const std::uint32_t target : {8000u, 16000u}) {
        CRecordingStream reference;
        std::string error;
        ASSERT_TRUE(reference.Open(plain, target, 63, ChannelChoice{}, &error)) << error;
        const Bytes expected = ReadAll(reference);
        // Only at the file's own rate does the reference equal the raw samples; at 16000 it is
        // whatever the plain file yields.
        if (target == 8000) {
            EXPECT_EQ(expected, wavtest::Pcm16(samples));
        }
        for (const std::string& path : others) {
            CRecordingStream stream;
            ASSERT_TRUE(stream.Open(path, target, 63, ChannelChoice{}, &error)) << path << error;
            EXPECT_EQ(ReadAll(stream), expected) << path << " at " << target;
        }
    }
}

// The first channel, channel N or the mean of all; a channel the file lacks is refused.
TEST(RecordingStream, TakesTheChosenChannel) {
    wavtest::TempDir dir;
    const std::size_t frames = 5000;
    const std::vector<std::int16_t> channels[3] = {Noise(frames, 1), Noise(frames, 2),
                                                   Noise(frames, 3)};
    std::vector<std::int16_t> interleaved;
    Bytes mean;
    for (std::size_t i = 0; i < frames; ++i) {
        double sum = 0.0;
        for (const auto& c : channels) {
            interleaved.push_back(c[i]);
            // The expected mix is the mean of the three scaled values, rounded as the stream
            // rounds every sample.
            sum += c[i] / 32768.0;
        }
        const std::int16_t v = RoundToPcm16(sum / 3.0);
        mean.push_back(static_cast<std::uint8_t>(v & 0xFF));
        // Casting to unsigned before the shift keeps a negative sample from sign-extending into
        // the high byte.
        mean.push_back(static_cast<std::uint8_t>((static_cast<std::uint16_t>(v) >> 8) & 0xFF));
    }
    const std::string path = dir.Write(
        "three.wav",
        wavtest::SimpleWav(wavtest::FormatBody(1, 3, 8000, 16), wavtest::Pcm16(interleaved)));
    const struct {
        const char* option;
        Bytes expected;
    } cases[] = {{"first", wavtest::Pcm16(channels[0])},
                 {"2", wavtest::Pcm16(channels[1])},
                 {"3", wavtest::Pcm16(channels[2])},
                 {"mix", mean}};
    for (const auto& c : cases) {
        CRecordingStream stream;
        std::string error;
        ASSERT_TRUE(stream.Open(path, 8000, 63, *ParseChannelChoice(c.option), &error)) << error;
        EXPECT_EQ(ReadAll(stream), c.expected) << c.option;
    }
    CRecordingStream stream;
    std::string error;
    // "4" is a valid choice that only Open can reject, since that needs the file's channel count.
    EXPECT_FALSE(stream.Open(path, 8000, 63, *ParseChannelChoice("4"), &error));
    EXPECT_EQ(error, "there is no channel 4: the file has 3");
    // Zero, negatives, words, empty text and any extra character, leading or trailing, are not
    // channel choices.
    for (const char* bad : {"0", "-1", "two", "", " 2", "2x"}) {
        EXPECT_FALSE(ParseChannelChoice(bad)) << bad;
    }
}

TEST(RecordingStream, NamesWhyItCannotRead) {
    wavtest::TempDir dir;
    const struct {
        std::string path;
        const char* message;
    } cases[] = {
        {dir.Write("bad.wav", Bytes{'n', 'o', 'p', 'e'}),
         "not a readable RIFF/WAVE file or other sound file (Format not recognised.)"},
        {dir.Path() + "/absent.wav", "No such file or directory"},
        {dir.Path(), "Is a directory"},
    };
    for (const auto& c : cases) {
        CRecordingStream stream;
        std::string error;
        EXPECT_FALSE(stream.Open(c.path, 8000, 63, ChannelChoice{}, &error));
        EXPECT_EQ(error, c.message);
    }
}

// A data chunk that claims more than the file holds delivers what is there and is named.
TEST(RecordingStream, ShortFileDeliversWhatItHolds) {
    wavtest::TempDir dir;
    const Bytes data = wavtest::Pcm16(Noise(1000, 5));
    // The data chunk declares 1 << 30 = 1073741824 bytes but carries 1000 frames, 2000 bytes, both
    // numbers the damage text must give.
    const std::vector<wavtest::Chunk> chunks = {{"fmt ", wavtest::FormatBody(1, 1, 8000, 16)},
                                                {"data", data, 1u << 30}};
    CRecordingStream stream;
    std::string error;
    ASSERT_TRUE(stream.Open(dir.Write("short.wav", wavtest::Riff(chunks)), 8000, 63,
                            ChannelChoice{}, &error))
        << error;
    EXPECT_EQ(ReadAll(stream), data);
    EXPECT_EQ(stream.Damage(),
              "damaged: the data chunk announces 1073741824 bytes, the file holds 2000");
}

}  // namespace
