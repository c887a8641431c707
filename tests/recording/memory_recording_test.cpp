// A recording opened from memory delivers what a regular file of the same bytes
// delivers: the same PCM at the detection rate, the same damage, and past damage in a
// FLAC the same silence and the same frames after it (found by fresh openings of the
// same bytes).
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <random>

#include "recording/recording_stream.h"
#include "support/wav_builder.h"

namespace {

using wavtest::Bytes;

struct Delivered {
    Bytes pcm;
    std::string damage;
    double seconds = 0.0;
    double progress = 0.0;
};

Delivered ReadAll(CRecordingStream& stream) {
    Delivered d;
    Bytes period(4096);
    std::size_t got = 0;
    std::string error;
    while (stream.Read(period.data(), period.size(), &got, &error) && got > 0)
        d.pcm.insert(d.pcm.end(), period.begin(), period.begin() + static_cast<long>(got));
    EXPECT_EQ(error, "");
    d.damage = stream.Damage();
    d.seconds = stream.SourceSeconds();
    d.progress = stream.Progress();
    return d;
}

// Two seconds of stereo noise at 11025 Hz in the given libsndfile format.
Bytes Encoded(const wavtest::TempDir& dir, int format) {
    const std::string path = dir.File("encoded");
    SF_INFO info{};
    info.samplerate = 11025;
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (file == nullptr) return {};
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> d(-9000, 9000);
    std::vector<short> values(2 * 2 * 11025);
    for (short& v : values) v = static_cast<short>(d(rng));
    sf_writef_short(file, values.data(), static_cast<sf_count_t>(values.size() / 2));
    sf_close(file);
    Bytes bytes;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    for (int c = 0; in != nullptr && (c = std::fgetc(in)) != EOF;)
        bytes.push_back(static_cast<std::uint8_t>(c));
    if (in != nullptr) std::fclose(in);
    return bytes;
}

TEST(MemoryRecording, DeliversWhatTheSameFileDelivers) {
    wavtest::TempDir dir;
    const Bytes wav = Encoded(dir, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const Bytes flac = Encoded(dir, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    ASSERT_FALSE(wav.empty());
    ASSERT_FALSE(flac.empty());
    Bytes damaged = flac;
    damaged[damaged.size() / 2] ^= 0x10;
    ASSERT_GT(wav.size(), 2000u);
    // The data chunk announces more than there is.
    const Bytes cut(wav.begin(), wav.end() - 1000);
    const struct {
        const char* name;
        const Bytes& bytes;
    } cases[] = {{"a.wav", wav}, {"a.flac", flac}, {"damaged.flac", damaged}, {"cut.wav", cut}};
    for (const auto& c : cases) {
        for (const std::uint32_t rate : {11025u, 8000u}) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << rate);
            const std::string path = dir.Write(c.name, c.bytes);
            ChannelChoice channel;
            channel.index = 1;
            CRecordingStream fromFile, fromMemory;
            std::string error;
            ASSERT_TRUE(fromFile.Open(path, rate, 63, channel, &error)) << error;
            ASSERT_TRUE(fromMemory.OpenMemory(c.bytes, rate, 63, channel, &error)) << error;
            EXPECT_EQ(fromMemory.SourceRate(), fromFile.SourceRate());
            const Delivered file = ReadAll(fromFile);
            const Delivered memory = ReadAll(fromMemory);
            EXPECT_FALSE(file.pcm.empty());
            EXPECT_EQ(memory.pcm, file.pcm);
            EXPECT_EQ(memory.damage, file.damage);
            EXPECT_EQ(memory.seconds, file.seconds);
            EXPECT_EQ(memory.progress, file.progress);
            if (&c.bytes != &wav && &c.bytes != &flac) {
                EXPECT_NE(file.damage, "");
            }
        }
    }
    // Bytes that are no sound file are refused with the file's message.
    const Bytes nope{'n', 'o', 'p', 'e'};
    CRecordingStream fromFile, fromMemory;
    std::string fileError, memoryError;
    EXPECT_FALSE(fromFile.Open(dir.Write("nope.wav", nope), 8000, 63, {}, &fileError));
    EXPECT_FALSE(fromMemory.OpenMemory(nope, 8000, 63, {}, &memoryError));
    EXPECT_EQ(memoryError, fileError);
}

}  // namespace
