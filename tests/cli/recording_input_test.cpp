// brimlock-scan on recordings in every format libsndfile reads, from files, standard
// input and FIFOs; sizes that streaming writers leave and sizes that lie; damaged FLAC
// and Ogg recordings; inputs that cannot be read; references in other formats. Material
// is generated: a 16-bit WAV in code, the other formats made from it by sox or by
// libsndfile's writer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "run_program.h"
#include "sound_file_rewrite.h"
#include "support/wav_builder.h"

namespace {

using wavtest::Bytes;

constexpr std::uint32_t kRate = 8000;
constexpr std::size_t kHeaderBytes = 44;  // SimpleWav's header with a 16-byte format record

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The CSV's rows without their first column, the recording's name.
std::string ReportsOf(const std::string& csv) {
    std::istringstream rows(csv);
    std::string row, reports;
    while (std::getline(rows, row)) reports += row.substr(row.find(',') + 1) + "\n";
    return reports;
}

// Seconds of the first event line ("hh:mm:ss.mmm  similarity ..."); -1 when none.
double FirstEventSeconds(const std::string& out) {
    int h = 0, m = 0, s = 0, ms = 0;
    if (std::sscanf(out.c_str(), "%d:%d:%d.%d", &h, &m, &s, &ms) != 4) return -1.0;
    return h * 3600.0 + m * 60.0 + s + ms / 1000.0;
}

bool Sox(const std::string& from, const std::string& to, std::vector<std::string> options) {
    std::vector<std::string> argv{"/usr/bin/env", "sox", "-q", from};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(to);
    return RunProgram(argv).exitStatus == 0;
}

// An RF64 file: a ds64 chunk announcing dataBytes, the format record, then the data
// chunk whose 32-bit size is 0xFFFFFFFF.
Bytes Rf64(const Bytes& format, const Bytes& data, std::uint64_t dataBytes) {
    Bytes ds64(28, 0);
    const std::uint64_t sizes[3] = {dataBytes + 80, dataBytes,
                                    dataBytes / 2};  // RIFF, data, frames
    for (int i = 0; i < 24; ++i) ds64[i] = static_cast<std::uint8_t>(sizes[i / 8] >> (8 * (i % 8)));
    Bytes file = wavtest::Riff({{"ds64", ds64}, {"fmt ", format}, {"data", data, 0xFFFFFFFFu}},
                               "WAVE", 0xFFFFFFFFu);
    std::copy_n("RF64", 4, file.begin());
    return file;
}

// The 16-bit WAV with its RIFF and data sizes replaced.
Bytes WithSizes(Bytes wav, std::uint32_t riff, std::uint32_t data) {
    for (int i = 0; i < 4; ++i) {
        wav[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
        wav[kHeaderBytes - 4 + i] = static_cast<std::uint8_t>(data >> (8 * i));
    }
    return wav;
}

// Writes bytes into the FIFO once a reader opens it; gives up after 10 s without one.
void FeedFifo(const std::string& fifo, const std::string& bytes) {
    std::signal(SIGPIPE, SIG_IGN);  // a reader that stops early ends the writing, not the test
    int fd = -1;
    for (int i = 0; i < 1000 && fd < 0; ++i) {
        fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // ENXIO while nobody reads
        if (fd < 0) ::usleep(10000);
    }
    if (fd < 0) return;
    ::fcntl(fd, F_SETFL, 0);
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

class RecordingInput : public testing::Test {
protected:
    void SetUp() override {
        // 0.3 s of noise smoothed over 8 samples, hidden at 2 s (gain 0.3) in 5 s of
        // quiet noise: band-limited enough to survive conversion and lossy codecs.
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> d(-1.0, 1.0);
        std::vector<double> raw(2407), reference(2400, 0.0), recording(5 * kRate);
        for (double& v : raw) v = d(rng);
        for (std::size_t i = 0; i < reference.size(); ++i) {
            for (std::size_t j = 0; j < 8; ++j) reference[i] += 0.25 * raw[i + j];
        }
        for (double& v : recording) v = 0.02 * d(rng);
        for (std::size_t i = 0; i < reference.size(); ++i)
            recording[2 * kRate + i] += 0.3 * reference[i];
        m_reference = m_dir.Write("ref.wav", Wav(reference));
        m_wavBytes = Wav(recording);
        m_wav = m_dir.Write("rec.wav", m_wavBytes);
    }

    static Bytes Wav(const std::vector<double>& v) {
        return wavtest::SimpleWav(wavtest::FormatBody(1, 1, kRate, 16),
                                  wavtest::Pcm16(wavtest::Quantize16(v)));
    }
    Bytes FormatRecord() const { return Bytes(m_wavBytes.begin() + 20, m_wavBytes.begin() + 36); }
    Bytes Data() const { return Bytes(m_wavBytes.begin() + kHeaderBytes, m_wavBytes.end()); }

    // The recording as the second channel of a stereo file whose first holds quiet noise.
    std::string Stereo(const std::string& name) const {
        const Bytes data = Data();
        std::vector<std::int16_t> samples(data.size() / 2), quiet(data.size() / 2);
        std::memcpy(samples.data(), data.data(), data.size());
        std::mt19937 rng(3);
        for (auto& v : quiet) v = static_cast<std::int16_t>(static_cast<int>(rng() % 601) - 300);
        return m_dir.Write(name, wavtest::Pcm16Wav(kRate, 2, wavtest::Interleave(quiet, samples)));
    }

    struct Scan {
        int status = -1;
        std::string out, err;
        std::string reports;  // the CSV without the recording's name
        long peakRssKiB = 0;
    };

    // Scans recording with a CSV of every report; with stdinFile, the program's standard
    // input is that file (read as a stream when the recording is "-"). extra options
    // come after the defaults, so a second --reference wins.
    Scan Run(const std::string& recording, const std::string& stdinFile = "",
             const std::vector<std::string>& extra = {}) {
        const std::string csv = m_dir.File("reports.csv");
        std::remove(csv.c_str());
        std::vector<std::string> argv{BRIMLOCK_SCAN_PATH, "--reference", m_reference, "--csv", csv};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(recording);
        if (!stdinFile.empty()) {
            argv.insert(argv.begin(),
                        {"/bin/sh", "-c", "f=$1; shift; exec \"$@\" < \"$f\"", "sh", stdinFile});
        }
        const ProgramResult r = RunProgram(argv);
        return {r.exitStatus, r.out, r.err, ReportsOf(Slurp(csv)), r.peakRssKiB};
    }

    wavtest::TempDir m_dir;
    std::string m_reference;
    Bytes m_wavBytes;
    std::string m_wav;
};

struct FormatCase {
    const char* file;
    std::function<bool(const std::string& wav, const std::string& out)> make;
    bool lossless;  // the same 16-bit values: identical reports
};

std::function<bool(const std::string&, const std::string&)> BySox(
    std::vector<std::string> options) {
    return [options](const std::string& wav, const std::string& out) {
        return Sox(wav, out, options);
    };
}

// Every format, from a file and the same bytes from standard input: the lossless ones
// give the 16-bit WAV's reports exactly, the lossy ones are read and detect.
TEST_F(RecordingInput, EveryFormatFromAFileAndFromStandardInput) {
    const auto bytes = [](Bytes file) {
        return [file](const std::string&, const std::string& out) {
            return wavtest::WriteFile(out, file);
        };
    };
    const auto library = [this](int format, const char* rate) {
        return [this, format, rate](const std::string& wav, const std::string& out) {
            const std::string converted = m_dir.File(std::string("at") + rate + ".wav");
            return Sox(wav, converted, {"-r", rate}) && RewriteSoundFile(converted, out, format);
        };
    };
    const FormatCase cases[] = {
        {"pcm24.wav", BySox({"-t", "wavpcm", "-b", "24"}), true},
        {"pcm32.wav", BySox({"-t", "wavpcm", "-b", "32"}), true},
        {"extensible24.wav", BySox({"-b", "24"}), true},  // sox writes tag 0xFFFE above 16 bits
        {"extensible16.wav",
         bytes(wavtest::SimpleWav(wavtest::ExtensibleFormatBody(1, kRate, 16), Data())), true},
        {"float32.wav", BySox({"-e", "floating-point", "-b", "32"}), true},
        {"float64.wav", BySox({"-e", "floating-point", "-b", "64"}), true},
        {"pcm16.w64", BySox({}), true},
        {"pcm16.rf64", bytes(Rf64(FormatRecord(), Data(), Data().size())), true},
        {"pcm16.aiff", BySox({}), true},
        {"pcm16.caf", BySox({}), true},
        {"pcm16.flac", BySox({}), true},
        {"pcm24.flac", BySox({"-b", "24"}), true},
        {"vorbis.ogg", BySox({}), false},
        {"opus48k.opus", library(SF_FORMAT_OGG | SF_FORMAT_OPUS, "48000"), false},
        {"layer3.mp3", library(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "8000"), false},
    };
    const Scan baseline = Run(m_wav);
    ASSERT_EQ(baseline.status, 0) << baseline.err;
    ASSERT_NEAR(FirstEventSeconds(baseline.out), 2.0, 0.2) << baseline.out;
    const Scan piped = Run("-", m_wav);
    EXPECT_EQ(piped.out, baseline.out);
    EXPECT_EQ(piped.reports, baseline.reports);

    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = m_dir.File(c.file);
        if (!c.make(m_wav, path)) {
            if (c.lossless) ADD_FAILURE() << "cannot make " << c.file;
            continue;  // a lossy format this libsndfile cannot write
        }
        const Scan file = Run(path);
        const Scan stream = Run("-", path);
        EXPECT_EQ(file.err, "");
        EXPECT_EQ(stream.err, "");
        EXPECT_EQ(stream.status, file.status);
        EXPECT_EQ(stream.out, file.out);
        EXPECT_EQ(stream.reports, file.reports);
        if (c.lossless) {
            EXPECT_EQ(file.out, baseline.out);
            EXPECT_EQ(file.reports, baseline.reports);
        } else {
            EXPECT_EQ(file.status, 0);
            EXPECT_NEAR(FirstEventSeconds(file.out), FirstEventSeconds(baseline.out), 0.3);
        }
    }
}

// A FIFO is read as a stream, like "-": a FLAC through one gives the file's reports.
TEST_F(RecordingInput, AFifoIsReadAsAStream) {
    const std::string flac = m_dir.File("rec.flac");
    ASSERT_TRUE(Sox(m_wav, flac, {}));
    const std::string fifo = m_dir.File("fifo.flac");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer(FeedFifo, fifo, Slurp(flac));
    const Scan stream = Run(fifo);
    writer.join();
    const Scan file = Run(m_wav);
    EXPECT_EQ(stream.status, 0) << stream.err;
    EXPECT_EQ(stream.out, file.out);
    EXPECT_EQ(stream.reports, file.reports);
}

// Sizes that writers to a pipe leave mean "to the end"; a data chunk announcing more than
// the file holds is named with both counts, what is there is scanned, and the status is 2.
// The same bytes from standard input give the same results.
TEST_F(RecordingInput, StreamingSizesAndDamagedSizes) {
    const Scan intact = Run(m_wav);
    const Bytes cut(m_wavBytes.begin(), m_wavBytes.begin() + kHeaderBytes + 48000);  // 3 s
    const struct {
        const char* name;
        Bytes file;
        const char* damage;  // what stderr names after the path; null for none
        bool allScanned;     // every sample of the intact file is there
    } cases[] = {
        {"zero.wav", WithSizes(m_wavBytes, 0, 0), nullptr, true},
        {"ffmpeg.wav", WithSizes(m_wavBytes, 0xFFFFFFFFu, 0xFFFFFFFFu), nullptr, true},
        {"arecord.wav", WithSizes(m_wavBytes, 0x80000023u, 0x7FFFFFFFu), nullptr, true},
        {"sox.wav", WithSizes(m_wavBytes, 0x7FFFF024u, 0x7FFFF000u), nullptr, true},
        {"long.wav", WithSizes(m_wavBytes, (1u << 30) + 36, 1u << 30),
         "damaged: the data chunk announces 1073741824 bytes, the file holds 80000", true},
        {"cut.wav", cut, "damaged: the data chunk announces 80000 bytes, the file holds 48000",
         false},
        {"long.rf64", Rf64(FormatRecord(), Data(), 100000),
         "damaged: the data chunk announces 100000 bytes, the file holds 80000", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.Write(c.name, c.file);
        const Scan file = Run(path);
        const Scan stream = Run("-", path);
        EXPECT_EQ(stream.out, file.out);
        EXPECT_EQ(stream.reports, file.reports);
        EXPECT_EQ(file.out, intact.out);  // the reference lies within the first 3 s
        if (c.allScanned) {
            EXPECT_EQ(file.reports, intact.reports);
        }
        if (c.damage == nullptr) {
            EXPECT_EQ(file.status, 0);
            EXPECT_EQ(file.err, "");
            EXPECT_EQ(stream.err, "");
        } else {
            const std::string tail = std::string(": ") + c.damage + "; scanned what is there\n";
            EXPECT_EQ(file.status, 2);
            EXPECT_EQ(stream.status, 2);
            EXPECT_EQ(file.err, "brimlock-scan: " + path + tail);
            EXPECT_EQ(stream.err, "brimlock-scan: -" + tail);
        }
    }
}

// Lines of text, each with its line end.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
    return lines;
}

// Damaged compressed recordings are scanned past the damage: in a file the damaged
// stretch is silenced in place, so events after it keep their onsets; the place is
// named, and the status is 2. From standard input a FLAC ends at the damage, and the
// reports before it are the intact file's. A dropped Ogg page keeps the later onsets too.
TEST_F(RecordingInput, DamagedCompressedRecordingsAreScannedPastTheDamage) {
    // The reference at 2 s, 5 s and 8 s of 10 s.
    const Bytes data = Data();
    std::vector<std::int16_t> samples(10 * kRate);
    std::mt19937 rng(23);
    for (auto& v : samples) v = static_cast<std::int16_t>(static_cast<int>(rng() % 1201) - 600);
    for (const std::size_t at : {2u, 5u, 8u}) {
        for (std::size_t i = 0; i < 2400; ++i) {
            const std::size_t from = 2 * kRate + i;  // the fixture's reference, with its noise
            samples[at * kRate + i] =
                static_cast<std::int16_t>(data[2 * from] | data[2 * from + 1] << 8);
        }
    }
    const std::string wav = m_dir.Write("ten.wav", wavtest::Pcm16Wav(kRate, 1, samples));
    const Scan plain = Run(wav);
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(LinesOf(plain.out).size(), 3u) << plain.out;

    const std::string flac = m_dir.File("ten.flac");
    ASSERT_TRUE(RewriteSoundFile(wav, flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    const Scan intact = Run(flac);
    ASSERT_EQ(intact.out, plain.out);
    for (const double where : {0.15, 0.3}) {
        SCOPED_TRACE(where);
        std::string bytes = Slurp(flac);
        bytes[static_cast<std::size_t>(where * static_cast<double>(bytes.size()))] ^= 0x10;
        const std::string path = m_dir.Write("damaged.flac", Bytes(bytes.begin(), bytes.end()));
        const Scan file = Run(path);
        EXPECT_EQ(file.status, 2);
        EXPECT_EQ(file.out, intact.out);  // all three events, at their places
        double at = -1.0, silent = -1.0;
        const std::string prefix = "brimlock-scan: " + path + ": damaged at ";
        ASSERT_EQ(file.err.rfind(prefix, 0), 0u) << file.err;
        ASSERT_EQ(std::sscanf(file.err.c_str() + prefix.size(), "%lf s (", &at), 1);
        const std::size_t close = file.err.find("): ");
        ASSERT_NE(close, std::string::npos);
        ASSERT_EQ(std::sscanf(file.err.c_str() + close, "): %lf s replaced by silence", &silent),
                  1);
        EXPECT_NEAR(at, 10.0 * where, 0.8);
        EXPECT_GT(silent, 0.0);
        EXPECT_EQ(file.err.substr(file.err.find(" replaced by silence")),
                  " replaced by silence; scanned what is there\n");

        const Scan piped = Run("-", path);
        EXPECT_EQ(piped.status, 2);
        EXPECT_EQ(piped.err, "brimlock-scan: -: damaged at " +
                                 file.err.substr(prefix.size(), close - prefix.size()) +
                                 "): the rest cannot be decoded; scanned what is there\n");
        // Every report before the damage is the intact file's, one per 4096-byte period.
        const std::vector<std::string> before = LinesOf(piped.reports),
                                       all = LinesOf(intact.reports);
        ASSERT_LE(before.size(), all.size());
        EXPECT_TRUE(std::equal(before.begin(), before.end(), all.begin()));
        EXPECT_GE(static_cast<double>(before.size() - 1), std::floor(at * kRate / 2048.0) - 1.0);
        for (const std::string& line : LinesOf(piped.out)) {
            EXPECT_NE(intact.out.find(line), std::string::npos) << line;
        }
    }

    // A page dropped from an Ogg Vorbis file: the events after it keep their onsets.
    const std::string ogg = m_dir.File("ten.ogg");
    ASSERT_TRUE(Sox(wav, ogg, {}));
    const Scan whole = Run(ogg);
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string oggBytes = Slurp(ogg);
    const std::size_t page = oggBytes.find("OggS", oggBytes.size() / 3);
    const std::size_t next = oggBytes.find("OggS", page + 4);
    ASSERT_NE(next, std::string::npos);
    const std::string dropped = oggBytes.substr(0, page) + oggBytes.substr(next);
    const std::string path = m_dir.Write("dropped.ogg", Bytes(dropped.begin(), dropped.end()));
    const Scan file = Run(path);
    EXPECT_EQ(file.status, 2);
    EXPECT_EQ(file.err.rfind("brimlock-scan: " + path + ": damaged at ", 0), 0u) << file.err;
    EXPECT_NE(file.err.find(" (Ogg pages missing, before byte "), std::string::npos) << file.err;
    const std::vector<std::string> events = LinesOf(file.out), wholeEvents = LinesOf(whole.out);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), wholeEvents.back());  // the event at 8 s, where it was
    for (const std::string& line : events) {
        EXPECT_NE(whole.out.find(line), std::string::npos) << line;
    }
}

// An hour through standard input, with the size a pipe writer leaves, is read whole in
// bounded memory: the stream keeps only a window behind its read position.
TEST_F(RecordingInput, AnHourFromStandardInputStaysUnderFiftyMegabytes) {
    const std::string hour = m_dir.File("hour.wav");
    {
        std::ofstream out(hour, std::ios::binary);
        const Bytes header =
            WithSizes(wavtest::SimpleWav(wavtest::FormatBody(1, 1, kRate, 16), Bytes{}), 0, 0);
        out.write(reinterpret_cast<const char*>(header.data()),
                  static_cast<std::streamsize>(header.size()));
        std::mt19937 rng(5);
        std::vector<std::int16_t> second(kRate);
        for (int s = 0; s < 3600; ++s) {
            for (auto& v : second)
                v = static_cast<std::int16_t>(static_cast<int>(rng() % 1001) - 500);
            const Bytes bytes = wavtest::Pcm16(second);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
    }
    const Scan r = Run("-", hour, {"--jobs", "2"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(std::count(r.reports.begin(), r.reports.end(), '\n'),
              1 + ((3600 * kRate - 8192) / 4096 + 1) * 4);  // every report of the hour
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(r.peakRssKiB, 50 * 1024);  // sanitizer runtimes change the footprint
#endif
}

// Each input that cannot be read is named with its cause; the others are still scanned.
TEST_F(RecordingInput, InputsThatCannotBeReadAreNamedAndTheOthersScanned) {
    const std::string text = m_dir.Write("notes.wav", Bytes{'n', 'o', 't', ' ', 'a', 'u', 'd'});
    const std::string missing = m_dir.File("absent.flac");
    const std::string stereo = Stereo("stereo.wav");
    std::vector<std::string> unreadable = {missing, m_dir.Path(), text};
    std::vector<std::string> causes = {"No such file or directory", "Is a directory",
                                       "not a readable RIFF/WAVE file or other sound file "
                                       "(Format not recognised.)"};
    const std::string locked = m_dir.Write("locked.wav", m_wavBytes);
    if (::geteuid() != 0 && ::chmod(locked.c_str(), 0) == 0) {  // root reads it anyway
        unreadable.push_back(locked);
        causes.push_back("Permission denied");
    }
    std::vector<std::string> argv{BRIMLOCK_SCAN_PATH, "--reference", m_reference, "--channel", "2"};
    argv.insert(argv.end(), unreadable.begin(), unreadable.end());
    argv.push_back(m_wav);  // mono: it has no channel 2
    argv.push_back(stereo);
    const ProgramResult r = RunProgram(argv);
    EXPECT_EQ(r.exitStatus, 2);
    for (std::size_t i = 0; i < unreadable.size(); ++i) {
        EXPECT_NE(r.err.find("brimlock-scan: " + unreadable[i] + ": " + causes[i] + "\n"),
                  std::string::npos)
            << r.err;
    }
    EXPECT_NE(r.err.find(m_wav + ": there is no channel 2: the file has 1\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("stereo.wav"), std::string::npos) << "the last file was scanned";
}

// --channel picks the channel of a recording: here the second of a stereo file.
TEST_F(RecordingInput, ChannelOptionPicksTheChannel) {
    const std::string stereo = Stereo("stereo.wav");
    const Scan mono = Run(m_wav);
    const Scan second = Run(stereo, "", {"--channel", "2"});
    EXPECT_EQ(second.out, mono.out);
    EXPECT_EQ(second.reports, mono.reports);
    EXPECT_EQ(Run(stereo).status, 1) << "the first channel holds no reference";
}

// A reference in another format is decoded to a 16-bit image and loaded as a WAVE
// reference: the same values give the same reports; the log names it as given.
TEST_F(RecordingInput, ReferencesInOtherFormats) {
    const Scan baseline = Run(m_wav);
    const struct {
        const char* file;
        std::vector<std::string> sox;
        bool lossless;
    } cases[] = {
        {"ref.flac", {}, true},
        {"ref24.wav", {"-t", "wavpcm", "-b", "24"}, true},
        {"reffloat.wav", {"-e", "floating-point", "-b", "32"}, true},
        {"ref44k.ogg", {"-r", "44100"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string reference = m_dir.File(c.file);
        ASSERT_TRUE(Sox(m_reference, reference, c.sox));
        const std::string log = m_dir.File("det.log");
        // The scan's reference is this one alone (a second --reference would add it).
        const std::string wave = m_reference;
        m_reference = reference;
        const Scan r = Run(m_wav, "", {"--log", log});
        m_reference = wave;
        EXPECT_EQ(r.status, 0) << r.err;
        if (c.lossless) {
            EXPECT_EQ(r.out, baseline.out);
            EXPECT_EQ(r.reports, baseline.reports);
        }
        EXPECT_NE(Slurp(log).find("Sample: \"" + reference + "\"\r\n"), std::string::npos);
        std::remove(log.c_str());
    }
}

}  // namespace
