// brimlock-scan --clips: a clip per event, cut from the recording in its own format,
// never replacing a file, and clear failures that do not stop the scan.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "run_program.h"
#include "sound_file_rewrite.h"
#include "support/wav_builder.h"

namespace {

namespace fs = std::filesystem;

// A sound defined at any time (0.3 s of forty partials under a raised-cosine window),
// so it can be put into recordings at any rate.
class Sound {
public:
    Sound() {
        std::mt19937 rng(23);
        std::uniform_real_distribution<double> f(200.0, 3000.0), p(0.0, 6.283185307179586);
        for (auto& [frequency, phase] : m_partials) frequency = f(rng), phase = p(rng);
    }
    double At(double t) const {
        if (t < 0.0 || t >= kLength) return 0.0;
        const double w = std::sin(3.141592653589793 * t / kLength);
        double sum = 0.0;
        for (const auto& [frequency, phase] : m_partials) {
            sum += std::sin(6.283185307179586 * frequency * t + phase);
        }
        return w * w * sum / 8.0;
    }
    static constexpr double kLength = 0.3;
    static constexpr double kGain = 0.3;  // peaks of about full scale

private:
    std::pair<double, double> m_partials[40];
};

// Frames of a sound file as integers (24-bit values fit), with its format.
struct Audio {
    SF_INFO info{};
    std::vector<int> values;  // interleaved, left-justified 32-bit
};

Audio ReadAll(const std::string& path) {
    Audio a;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &a.info);
    EXPECT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
    if (f == nullptr) return a;
    a.values.resize(static_cast<std::size_t>(a.info.frames * a.info.channels));
    EXPECT_EQ(sf_readf_int(f, a.values.data(), a.info.frames), a.info.frames);
    sf_close(f);
    return a;
}

class Clips : public testing::Test {
protected:
    void SetUp() override {
        std::vector<double> reference(2400);
        for (std::size_t i = 0; i < reference.size(); ++i) {
            reference[i] = Sound::kGain * m_sound.At(i / 8000.0);
        }
        m_reference =
            m_dir.Write("ref.wav", wavtest::Pcm16Wav(8000, 1, wavtest::Quantize16(reference)));

        // 24-bit stereo at 44100 Hz, 6 s: the sound in the first channel at m_at, quiet
        // noise in both.
        constexpr int kRate = 44100;
        const int frames = 6 * kRate;
        std::mt19937 rng(3);
        std::uniform_int_distribution<int> noise(-20000, 20000);
        std::vector<int> data(static_cast<std::size_t>(frames) * 2);
        for (auto& v : data) v = noise(rng) * 256;
        for (const int start : m_at) {
            for (int i = 0; i < static_cast<int>(Sound::kLength * kRate) + 1; ++i) {
                auto& v = data[static_cast<std::size_t>(start + i) * 2];
                const double sound = Sound::kGain * m_sound.At(static_cast<double>(i) / kRate);
                const long sum = v / 256 + std::lround(sound * 8388607.0);
                v = static_cast<int>(std::clamp(sum, -8388608L, 8388607L)) * 256;
            }
        }
        m_recording = m_dir.File("field.wav");
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
        SNDFILE* f = sf_open(m_recording.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        ASSERT_EQ(sf_writef_int(f, data.data(), frames), frames);
        sf_close(f);
    }

    ProgramResult Scan(const std::vector<std::string>& extra, const std::string& recording) {
        std::vector<std::string> argv{BRIMLOCK_SCAN_PATH, "--reference", m_reference};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(recording);
        return RunProgram(argv, m_dir.Path());
    }

    std::vector<std::string> ClipNames(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir.File(folder))) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    Sound m_sound;
    const std::vector<int> m_at{44100 + 17, 3 * 44100 + 2001};  // frames
    wavtest::TempDir m_dir{"brimlock-clips-"};
    std::string m_reference;
    std::string m_recording;
};

TEST_F(Clips, EachEventGetsTheRecordingAroundItInItsOwnFormat) {
    const ProgramResult r = Scan({"--clips", "clips", "--clip-margin", "0.25"}, m_recording);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::vector<std::string> names = ClipNames("clips");
    ASSERT_EQ(names.size(), m_at.size()) << r.out;

    const Audio whole = ReadAll(m_recording);
    for (std::size_t k = 0; k < names.size(); ++k) {
        SCOPED_TRACE(names[k]);
        // field_00-00-01.000_97.wav: the onset to the millisecond and the percentage.
        EXPECT_EQ(names[k].rfind("field_00-00-0", 0), 0u);
        EXPECT_EQ(names[k].substr(names[k].size() - 4), ".wav");
        const Audio clip = ReadAll(m_dir.File("clips/" + names[k]));
        EXPECT_EQ(clip.info.samplerate, 44100);
        EXPECT_EQ(clip.info.channels, 2);
        EXPECT_EQ(clip.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
        // Margin + the reference's 0.3 s + margin.
        EXPECT_NEAR(static_cast<double>(clip.info.frames), 0.8 * 44100, 2.0);
        // The clip is the recording's own frames, starting a margin before the sound
        // (to within a sample at the detection rate, 5.5 frames here).
        const auto begin = std::search(whole.values.begin(), whole.values.end(),
                                       clip.values.begin(), clip.values.end());
        ASSERT_NE(begin, whole.values.end()) << "not a stretch of the recording";
        const auto first = (begin - whole.values.begin()) / 2;
        EXPECT_NEAR(static_cast<double>(first), m_at[k] - 0.25 * 44100, 5.6);
    }

    // Again into the same folder: the clips there stay, the new ones get _2.
    const auto before = fs::last_write_time(m_dir.File("clips/" + names[0]));
    ASSERT_EQ(Scan({"--clips", "clips", "--clip-margin", "0.25"}, m_recording).exitStatus, 0);
    const std::vector<std::string> again = ClipNames("clips");
    ASSERT_EQ(again.size(), 2 * m_at.size());
    EXPECT_EQ(again[1], names[0].substr(0, names[0].size() - 4) + "_2.wav");
    EXPECT_EQ(fs::last_write_time(m_dir.File("clips/" + names[0])), before);
}

// Clips from every source: a lossless one in its own sample format, lossy ones (and
// MP3, whose encoding WAV names but the library cannot write) as 32-bit float.
TEST_F(Clips, EveryFormatGivesAClipOfEachEvent) {
    struct Case {
        const char* file;
        int format;     // of the recording
        int clip;       // of its clips
        bool required;  // this build must write it (the lossy ones depend on the build)
    };
    const Case cases[] = {
        {"field.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, SF_FORMAT_WAV | SF_FORMAT_PCM_24, true},
        {"field.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, SF_FORMAT_WAV | SF_FORMAT_FLOAT, false},
        {"field.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string recording = m_dir.File(c.file);
        if (!RewriteSoundFile(m_recording, recording, c.format)) {
            if (c.required) ADD_FAILURE() << "cannot write " << c.file;
            continue;
        }
        const std::string folder = std::string("clips-") + c.file;
        const ProgramResult r = Scan({"--clips", folder}, recording);
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::vector<std::string> names = ClipNames(folder);
        ASSERT_EQ(names.size(), m_at.size()) << r.out;
        for (const std::string& name : names) {
            const Audio clip = ReadAll(m_dir.File(folder + "/" + name));
            EXPECT_EQ(clip.info.format, c.clip) << name;
            EXPECT_EQ(clip.info.channels, 2) << name;
            EXPECT_GT(clip.info.frames, 0) << name;
        }
    }
}

// A line end in a reference's file name neither splits an event's line nor goes into
// a clip's name.
TEST_F(Clips, ALineEndInAReferencesNameStaysOutOfLinesAndClipNames) {
    const std::string odd = m_dir.File("odd\nname.wav");
    fs::copy_file(m_reference, odd);
    const ProgramResult r =
        Scan({"--reference", odd, "--clips", "odd-clips", "--clip-margin", "0.1"}, m_recording);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    int events = 0;
    while (std::getline(lines, line)) {
        EXPECT_NE(line.find("similarity"), std::string::npos) << "not an event line: " << line;
        if (line.find("reference " + m_dir.File("odd\\nname.wav")) != std::string::npos) ++events;
    }
    EXPECT_EQ(events, 2) << r.out;
    const std::vector<std::string> names = ClipNames("odd-clips");
    ASSERT_EQ(names.size(), 4u);
    for (const std::string& name : names) {
        EXPECT_EQ(name.find('\n'), std::string::npos) << name;
    }
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) {
                                return n.find("_odd_name.wav") != std::string::npos;
                            }),
              2);
}

TEST_F(Clips, AClipThatCannotBeWrittenIsNamedAndTheScanGoesOn) {
    std::ofstream(m_dir.File("taken")) << "a file, not a folder";
    const ProgramResult r = Scan({"--clips", "taken/clips"}, m_recording);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << "every event still printed";
    // Said once at the start and counted at the end, not once per event.
    EXPECT_EQ(r.err,
              "brimlock-scan: taken/clips: cannot make the clips folder: Not a directory\n"
              "brimlock-scan: --clips: 2 of 2 clips could not be written\n");

    // A stream cannot be read again: no clips, said once, status 2.
    const ProgramResult s =
        RunProgram({"/bin/sh", "-c", "exec \"$@\" < field.wav", "sh", BRIMLOCK_SCAN_PATH,
                    "--reference", m_reference, "--clips", "clips", "-"},
                   m_dir.Path());
    EXPECT_EQ(s.exitStatus, 2);
    EXPECT_EQ(std::count(s.out.begin(), s.out.end(), '\n'), 2);
    EXPECT_NE(s.err.find("-: no clips: a stream cannot be read again"), std::string::npos) << s.err;
    EXPECT_FALSE(fs::exists(m_dir.File("clips")));
}

}  // namespace
