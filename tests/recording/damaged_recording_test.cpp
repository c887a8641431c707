// Damaged FLAC and Ogg recordings read through CSoundFileReader: every frame decoded
// before the damage is delivered, a regular file goes on past it with silence in the
// damaged stretch (so later frames keep their place), a stream ends at a decoder error,
// and Damage() names each place. Material is written with libsndfile in the tests and
// then damaged byte by byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include "recording/decode_damage.h"
#include "recording/sound_file_reader.h"
#include "support/wav_builder.h"

namespace {

using wavtest::Bytes;

constexpr int kRate = 8000;
constexpr int kFrames = 10 * kRate;

// Ten seconds of quiet noise with louder bursts at 2 s, 5 s and 8 s.
std::vector<short> Recording() {
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> quiet(-600, 600), loud(-12000, 12000);
    std::vector<short> v(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        const int second = i / kRate;
        const bool burst = (second == 2 || second == 5 || second == 8) && i % kRate < 2400;
        v[static_cast<std::size_t>(i)] = static_cast<short>(burst ? loud(rng) : quiet(rng));
    }
    return v;
}

Bytes Encoded(const wavtest::TempDir& dir, int format) {
    const std::string path = dir.File("encoded");
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (file == nullptr) return {};
    const std::vector<short> values = Recording();
    sf_write_short(file, values.data(), static_cast<sf_count_t>(values.size()));
    sf_close(file);
    std::FILE* in = std::fopen(path.c_str(), "rb");
    Bytes bytes;
    for (int c = 0; in != nullptr && (c = std::fgetc(in)) != EOF;)
        bytes.push_back(static_cast<std::uint8_t>(c));
    if (in != nullptr) std::fclose(in);
    return bytes;
}

struct Decoded {
    std::vector<double> values;
    std::string damage;
};

// Everything the reader delivers, in the recording stream's chunks of 16384 frames.
Decoded ReadAll(const std::string& path) {
    Decoded d;
    CSoundFileReader reader;
    std::string error;
    EXPECT_TRUE(reader.Open(path, ChannelChoice{}, &error)) << error;
    std::vector<double> chunk(16384);
    std::size_t got = 0;
    while (reader.Read(chunk.data(), chunk.size(), &got, &error) && got > 0)
        d.values.insert(d.values.end(), chunk.begin(), chunk.begin() + static_cast<long>(got));
    EXPECT_EQ(error, "");
    EXPECT_EQ(reader.FramesRead(), d.values.size());
    d.damage = reader.Damage();
    return d;
}

// Writes bytes into the FIFO once a reader opens it.
void FeedFifo(const std::string& fifo, const Bytes& bytes) {
    std::signal(SIGPIPE, SIG_IGN);
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

Decoded ReadThroughFifo(const wavtest::TempDir& dir, const Bytes& bytes) {
    const std::string fifo = dir.File("fifo");
    std::remove(fifo.c_str());
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer(FeedFifo, fifo, bytes);
    Decoded d = ReadAll(fifo);
    writer.join();
    return d;
}

// "damaged at A s (REASON): S s replaced by silence" as frames; false when not so.
bool SilencedStretch(const std::string& damage, std::size_t* at, std::size_t* frames,
                     std::string* reason) {
    double a = 0.0, s = 0.0;
    const std::size_t open = damage.find('('), close = damage.rfind("): ");
    if (std::sscanf(damage.c_str(), "damaged at %lf s (", &a) != 1 || open == std::string::npos ||
        close == std::string::npos ||
        std::sscanf(damage.c_str() + close, "): %lf s replaced by silence", &s) != 1)
        return false;
    *reason = damage.substr(open + 1, close - open - 1);
    *at = static_cast<std::size_t>(std::lround(a * kRate));
    *frames = static_cast<std::size_t>(std::lround(s * kRate));
    return true;
}

// The end position of the Ogg page that starts at offset (its granule position).
std::uint64_t Granule(const Bytes& ogg, std::size_t offset) {
    std::uint64_t g = 0;
    for (int i = 7; i >= 0; --i) g = (g << 8) | ogg[offset + 6 + static_cast<std::size_t>(i)];
    return g;
}

std::size_t NextPage(const Bytes& ogg, std::size_t from) {
    const char kCapture[] = "OggS";
    return static_cast<std::size_t>(
        std::search(ogg.begin() + static_cast<long>(from), ogg.end(), kCapture, kCapture + 4) -
        ogg.begin());
}

// A FLAC file damaged by a flipped bit or overwritten bytes anywhere in its audio: the
// frames before the damage and after the silenced stretch are the intact file's at the
// same places, the stretch is where the damage lies and no longer than a FLAC frame,
// and Damage() names it. Through a FIFO the same frames up to the damage are delivered
// and the rest is named as lost.
TEST(DamagedRecording, FlacGoesOnPastTheDamageWithSilenceInItsPlace) {
    wavtest::TempDir dir;
    const Bytes intactBytes = Encoded(dir, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    ASSERT_FALSE(intactBytes.empty());
    const Decoded intact = ReadAll(dir.Write("intact.flac", intactBytes));
    ASSERT_EQ(intact.values.size(), std::size_t{kFrames});
    ASSERT_EQ(intact.damage, "");
    const struct {
        double where;  // fraction of the file's bytes
        int bytes;     // overwritten with zeros; 0: one bit flipped
    } cases[] = {{0.15, 0}, {0.3, 0}, {0.3, 8}, {0.62, 0}, {0.9, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.where << " " << c.bytes);
        Bytes bytes = intactBytes;
        const auto offset = static_cast<std::size_t>(c.where * static_cast<double>(bytes.size()));
        if (c.bytes == 0) bytes[offset] ^= 0x10;
        for (int i = 0; i < c.bytes; ++i) bytes[offset + static_cast<std::size_t>(i)] = 0;
        const Decoded d = ReadAll(dir.Write("damaged.flac", bytes));
        std::size_t at = 0, silent = 0;
        std::string reason;
        ASSERT_TRUE(SilencedStretch(d.damage, &at, &silent, &reason)) << d.damage;
        EXPECT_NE(reason.find("flac decoder"), std::string::npos) << reason;
        ASSERT_EQ(d.values.size(), intact.values.size());
        // The noise compresses evenly, so bytes and frames go nearly in proportion.
        EXPECT_NEAR(static_cast<double>(at) / kFrames, c.where, 0.08);
        EXPECT_GT(silent, 0u);
        EXPECT_LE(silent, 4608u);  // the largest block of a libsndfile FLAC at this rate
        ASSERT_LE(at + silent, d.values.size());
        EXPECT_TRUE(std::equal(d.values.begin(), d.values.begin() + static_cast<long>(at),
                               intact.values.begin()));
        EXPECT_TRUE(std::all_of(d.values.begin() + static_cast<long>(at),
                                d.values.begin() + static_cast<long>(at + silent),
                                [](double v) { return v == 0.0; }));
        EXPECT_TRUE(std::equal(d.values.begin() + static_cast<long>(at + silent), d.values.end(),
                               intact.values.begin() + static_cast<long>(at + silent)));

        const Decoded streamed = ReadThroughFifo(dir, bytes);
        char expected[160];
        std::snprintf(expected, sizeof expected,
                      "damaged at %.3f s (%s): the rest cannot be decoded",
                      static_cast<double>(at) / kRate, reason.c_str());
        EXPECT_EQ(streamed.damage, expected);
        ASSERT_EQ(streamed.values.size(), at);
        EXPECT_TRUE(
            std::equal(streamed.values.begin(), streamed.values.end(), intact.values.begin()));
    }
}

// An Ogg Vorbis file missing one page: the frames before the page are the intact
// decoding's, the silenced stretch covers the page's frames (placed to within the
// reader's look at the log), and everything after has its place again. Through a FIFO
// the stretch cannot be measured and is named as such.
TEST(DamagedRecording, OggMissingPageIsSilencedAndLaterFramesKeepTheirPlace) {
    wavtest::TempDir dir;
    const Bytes intactBytes = Encoded(dir, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    ASSERT_FALSE(intactBytes.empty());
    const Decoded intact = ReadAll(dir.Write("intact.ogg", intactBytes));
    ASSERT_EQ(intact.damage, "");
    for (const double where : {0.15, 0.35, 0.5}) {
        SCOPED_TRACE(where);
        const std::size_t previous =
            NextPage(intactBytes, static_cast<std::size_t>(where * intactBytes.size()));
        const std::size_t dropped = NextPage(intactBytes, previous + 4);
        const std::size_t next = NextPage(intactBytes, dropped + 4);
        ASSERT_LT(next, intactBytes.size());
        const std::uint64_t lostFrom = Granule(intactBytes, previous);
        const std::uint64_t lostTo = Granule(intactBytes, dropped);
        Bytes bytes(intactBytes.begin(), intactBytes.begin() + static_cast<long>(dropped));
        bytes.insert(bytes.end(), intactBytes.begin() + static_cast<long>(next), intactBytes.end());
        const Decoded d = ReadAll(dir.Write("dropped.ogg", bytes));
        std::size_t at = 0, silent = 0;
        std::string reason;
        ASSERT_TRUE(SilencedStretch(d.damage, &at, &silent, &reason)) << d.damage;
        EXPECT_EQ(reason.rfind("Ogg pages missing, before byte ", 0), 0u) << reason;
        ASSERT_EQ(d.values.size(), intact.values.size());
        const std::size_t slack = 2 * CSoundFileReader::kWatchedFrames;
        EXPECT_GE(at, lostFrom);
        EXPECT_LE(at, lostFrom + slack);
        EXPECT_GE(at + silent, lostTo);
        EXPECT_LE(at + silent, lostTo + slack);
        EXPECT_TRUE(std::equal(d.values.begin(), d.values.begin() + static_cast<long>(lostFrom),
                               intact.values.begin()));
        double most = 0.0;
        for (std::size_t i = at + silent; i < d.values.size(); ++i)
            most = std::max(most, std::fabs(d.values[i] - intact.values[i]));
        EXPECT_LT(most, 1e-6);

        const Decoded streamed = ReadThroughFifo(dir, bytes);
        EXPECT_NE(streamed.damage.find("): audio missing, later positions are early by its length"),
                  std::string::npos)
            << streamed.damage;
        EXPECT_NEAR(static_cast<double>(intact.values.size() - streamed.values.size()),
                    static_cast<double>(lostTo - lostFrom), static_cast<double>(slack));
    }
}

// A file cut short ends where its audio ends, named: FLAC by the decoder's loss of sync
// at the cut, Ogg by the missing last page. What is there is the intact decoding's.
TEST(DamagedRecording, CutFilesEndWhereTheirAudioEnds) {
    wavtest::TempDir dir;
    const struct {
        int format;
        const char* ending;
    } cases[] = {
        {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "): the rest cannot be decoded"},
        {SF_FORMAT_OGG | SF_FORMAT_VORBIS,
         " (the Ogg stream lacks its last page): the audio ends there"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ending);
        const Bytes whole = Encoded(dir, c.format);
        const Decoded intact = ReadAll(dir.Write("whole", whole));
        const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() * 6 / 10));
        const Decoded d = ReadAll(dir.Write("cut", cut));
        double at = -1.0;
        ASSERT_EQ(std::sscanf(d.damage.c_str(), "damaged at %lf s", &at), 1) << d.damage;
        EXPECT_EQ(std::lround(at * kRate), static_cast<long>(d.values.size()));
        EXPECT_NEAR(at, 6.0, 1.0);
        EXPECT_EQ(d.damage.substr(d.damage.size() - std::strlen(c.ending)), c.ending);
        double most = 0.0;
        for (std::size_t i = 0; i < d.values.size(); ++i)
            most = std::max(most, std::fabs(d.values[i] - intact.values[i]));
        EXPECT_LT(most, 1e-6);
    }
}

// The same damage met again extends its place; places beyond the first few are counted.
TEST(DamagedRecording, NotesMergeRepeatsAndCountPlacesBeyondTheFirst) {
    CDecodeDamage damage;
    damage.Resumed(8000, 8001, 8000, "Ogg pages missing", 1200);
    damage.Resumed(8256, 12000, 8000, "Ogg pages missing", 1200);
    EXPECT_EQ(damage.Text(),
              "damaged at 1.000 s (Ogg pages missing, before byte 1200): 0.500 s replaced by "
              "silence");
    for (std::size_t i = 1; i < CDecodeDamage::kMostNotes + 3; ++i)
        damage.Stopped(8000 * (i + 1), 8000, "Error : flac decoder lost sync.", std::nullopt);
    const std::string text = damage.Text();
    EXPECT_NE(text.find("; at 2.000 s (flac decoder lost sync): the rest cannot be decoded"),
              std::string::npos)
        << text;
    const std::string more = "; and at 3 more places";
    EXPECT_EQ(text.substr(text.size() - more.size()), more);
}

}  // namespace
