// brimlock-scan end to end: generated recordings with a hidden reference, run as a
// separate process, checked by exit status and output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <tuple>

#include "run_program.h"
#include "support/wav_builder.h"

namespace {

using wavtest::Bytes;

constexpr std::uint32_t kRate = 8000;

std::vector<double> NoiseBurst(std::size_t count, unsigned seed, double amplitude) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-amplitude, amplitude);
    std::vector<double> v(count);
    for (auto& s : v) s = d(rng);
    return v;
}

// A path as a JSON string (the test paths need no escapes).
std::string JsonString(const std::string& text) {
    return "\"" + text + "\"";
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Sets an environment variable (nullptr: unsets it) for the life of the object.
class CScopedVariable {
public:
    CScopedVariable(const char* name, const char* value) : m_name(name) {
        if (const char* old = getenv(name)) m_old = old;
        value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    }
    ~CScopedVariable() { m_old ? setenv(m_name, m_old->c_str(), 1) : unsetenv(m_name); }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

class ScanProgram : public testing::Test {
protected:
    void SetUp() override {
        // 0.3 s of noise smoothed over 8 samples (below about 500 Hz): references at the
        // detection rate are still interpolated half a sample on, which white noise
        // would not survive.
        const std::vector<double> raw = NoiseBurst(2400 + 7, 11, 1.0);
        m_reference.assign(2400, 0.0);
        for (std::size_t i = 0; i < 2400; ++i) {
            for (std::size_t j = 0; j < 8; ++j) m_reference[i] += 0.25 * raw[i + j];
        }
        m_referencePath = m_dir.Write("ref.wav", Wav(m_reference));
    }

    static std::string Program() { return BRIMLOCK_SCAN_PATH; }

    static Bytes Wav(const std::vector<double>& v) {
        return wavtest::SimpleWav(wavtest::FormatBody(1, 1, kRate, 16),
                                  wavtest::Pcm16(wavtest::Quantize16(v)));
    }

    // seconds of quiet noise with the reference added at `at` seconds, gain 0.3.
    std::string Recording(const std::string& name, double seconds, std::vector<double> at) {
        std::vector<double> v = NoiseBurst(static_cast<std::size_t>(seconds * kRate), 99, 0.02);
        for (double t : at) {
            const auto start = static_cast<std::size_t>(t * kRate);
            for (std::size_t i = 0; i < m_reference.size(); ++i)
                v[start + i] += 0.3 * m_reference[i];
        }
        return m_dir.Write(name, Wav(v));
    }

    ProgramResult Scan(std::vector<std::string> args) {
        args.insert(args.begin(), {Program(), "--reference", m_referencePath});
        return RunProgram(args);
    }

    wavtest::TempDir m_dir;
    std::vector<double> m_reference;
    std::string m_referencePath;
};

TEST_F(ScanProgram, FindsTheReferenceWhereItWasHidden) {
    const ProgramResult r = Scan({Recording("rec.wav", 10.0, {3.0, 7.5})});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    // Each event: the last position of its first report, the reference's start lying
    // inside that report (1024 positions = 128 ms).
    std::istringstream lines(r.out);
    std::string line;
    std::vector<double> positions;
    while (std::getline(lines, line)) {
        int h = 0, m = 0, s = 0, ms = 0, percent = 0, reports = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d:%d:%d.%d  similarity %d%%  reports %d", &h, &m, &s,
                              &ms, &percent, &reports),
                  6)
            << line;
        EXPECT_GE(percent, 90) << line;
        EXPECT_GE(reports, 1);
        positions.push_back(h * 3600 + m * 60 + s + ms / 1000.0);
    }
    ASSERT_EQ(positions.size(), 2u) << r.out;
    EXPECT_GE(positions[0], 3.0);
    EXPECT_LT(positions[0], 3.0 + 1024.0 / kRate);
    EXPECT_GE(positions[1], 7.5);
    EXPECT_LT(positions[1], 7.5 + 1024.0 / kRate);
}

TEST_F(ScanProgram, ExitStatusTellsWhatHappened) {
    const std::string quiet = Recording("quiet.wav", 4.0, {});
    ProgramResult r = Scan({quiet});
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_EQ(r.out, "");

    r = Scan({m_dir.Path() + "/absent.wav"});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_NE(r.err.find("absent.wav: No such file or directory"), std::string::npos) << r.err;

    r = Scan({"--threshold", "0", quiet});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_NE(r.err.find("Some parameters are not valid."), std::string::npos) << r.err;

    r = Scan({"--low-frequency", "4001", quiet});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_NE(r.err.find("Some parameters are not valid."), std::string::npos) << r.err;

    // A silent reference is not suitable for detection.
    const std::string silent = m_dir.Write("silent.wav", Wav(std::vector<double>(4000, 0.0)));
    r = RunProgram({Program(), "--reference", silent, quiet});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_NE(r.err.find("Can not load sample file"), std::string::npos) << r.err;
    // So is a further one, which is named.
    r = Scan({"--reference", silent, quiet});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_NE(r.err.find(silent + ": Can not load sample file"), std::string::npos) << r.err;
    // With the cause the reference check names.
    EXPECT_NE(r.err.find("detection. (too quiet: "), std::string::npos) << r.err;
    // A folder, or a file far larger than any reference (a sparse one), is refused
    // before anything is read.
    const std::string huge = m_dir.File("huge.flac");
    {
        std::ofstream(huge) << "x";
        std::filesystem::resize_file(huge, std::uintmax_t{300} << 20);
    }
    for (const auto& [path, cause] :
         {std::pair<std::string, std::string>{m_dir.Path(), ": not a regular file"},
          {huge, ": larger than 256 MiB: a reference is a short sound"}}) {
        r = RunProgram({Program(), "--reference", path, quiet});
        EXPECT_EQ(r.exitStatus, 2);
        EXPECT_EQ(r.err, "brimlock-scan: " + path + cause + "\n");
    }
    // A further reference holds a spectrum of its own: an interval one reference may
    // have is refused for three before anything is loaded (copies: the same file twice
    // is refused for itself).
    const std::string second = m_dir.Write("ref2.wav", Wav(m_reference));
    const std::string third = m_dir.Write("ref3.wav", Wav(m_reference));
    r = Scan({"--analysis-digit", "22", "--reference", second, "--reference", third, quiet});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_NE(r.err.find("Some parameters are not valid. (--analysis-digit 22: a run"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("would need"), std::string::npos) << r.err;

    r = RunProgram({Program(), "--help"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_NE(r.out.find("--samples-per-pixel"), std::string::npos);
}

TEST_F(ScanProgram, WritesCsvJsonLogAndPng) {
    const std::string rec = Recording("rec.wav", 5.0, {2.0});
    const std::string csv = m_dir.Path() + "/reports.csv";
    const std::string log = m_dir.Path() + "/det.log";
    const std::string png = m_dir.Path() + "/graph.png";
    const ProgramResult r =
        Scan({"--json", "--csv", csv, "--log", log, "--start", "2026-03-04T09:07:02.045", "--png",
              png, "--size", "500x120", rec});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    // JSON Lines: every object names its recording, even the only one.
    EXPECT_EQ(r.out.rfind("{\"file\":" + JsonString(rec) + ",\"position_seconds\":2.", 0), 0u)
        << r.out;
    EXPECT_NE(r.out.find("\"reports\":"), std::string::npos);

    // One row per report: 5 s at 8000 Hz, intervals of 4096 after the first 8192 samples.
    std::istringstream rows(Slurp(csv));
    std::string row;
    std::getline(rows, row);
    EXPECT_EQ(row,
              "file,report,position_seconds,min_similarity,max_similarity,detected,weak,"
              "onset_seconds,onset_sample");
    int count = 0, detected = 0;
    while (std::getline(rows, row)) {
        ++count;
        std::vector<std::string> fields;
        std::istringstream cells(row);
        for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
        ASSERT_GE(fields.size(), 7u) << row;
        if (fields[5] == "1") ++detected;
    }
    EXPECT_EQ(count, ((40000 - 8192) / 4096 + 1) * 4096 / 1024);
    EXPECT_GE(detected, 1);

    // The log: run header, then one entry per detected report, CR LF throughout, the
    // entry's time being --start plus the report's position.
    const std::string text = Slurp(log);
    EXPECT_EQ(text.rfind("Start detection\r\nSamples per pixel: 1024\r\nDevice name: " + rec +
                             "\r\nSample: \"" + m_referencePath +
                             "\"\r\nSample rate: 8000 Hz\r\n"
                             "Analysis digit: 12; Analysis interval: 2^12 samples => 512.00 ms\r\n",
                         0),
              0u)
        << text;
    const auto entry = text.find("Sample was detected:\r\nSimilarity level: ");
    ASSERT_NE(entry, std::string::npos) << text;
    EXPECT_NE(text.find("Time: 4.03.2026 9:07:04.", entry), std::string::npos) << text;

    const std::string image = Slurp(png);
    ASSERT_GT(image.size(), 24u);
    EXPECT_EQ(image.substr(1, 3), "PNG");
    // Width and height of the IHDR chunk, big-endian.
    auto be32 = [&](std::size_t at) {
        return (static_cast<unsigned char>(image[at]) << 24) |
               (static_cast<unsigned char>(image[at + 1]) << 16) |
               (static_cast<unsigned char>(image[at + 2]) << 8) |
               static_cast<unsigned char>(image[at + 3]);
    };
    EXPECT_EQ(be32(16), 500);
    EXPECT_EQ(be32(20), 120);
}

// The scan streams: an hour of audio needs no more memory than a few seconds.
TEST_F(ScanProgram, AnHourOfAudioStaysUnderFiftyMegabytes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizer runtimes change the memory footprint";
#endif
    // Written a second at a time, so this process stays small: the child's peak
    // resident size counts what it shares with us until it starts the program.
    const std::uint32_t samples = 3600u * kRate;
    const std::string hour = m_dir.Path() + "/hour.wav";
    {
        std::ofstream out(hour, std::ios::binary);
        const Bytes header = wavtest::SimpleWav(wavtest::FormatBody(1, 1, kRate, 16), Bytes{});
        out.write(reinterpret_cast<const char*>(header.data()),
                  static_cast<std::streamsize>(header.size()));
        std::mt19937 rng(5);
        std::vector<std::int16_t> second(kRate);
        for (std::uint32_t s = 0; s < samples / kRate; ++s) {
            for (auto& v : second)
                v = static_cast<std::int16_t>(static_cast<int>(rng() % 1001) - 500);
            const Bytes bytes = wavtest::Pcm16(second);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
        // The data chunk's and the RIFF chunk's sizes, now that the length is known.
        const std::uint32_t dataBytes = samples * 2;
        const std::uint32_t riffBytes = static_cast<std::uint32_t>(header.size()) - 8 + dataBytes;
        out.seekp(4);
        out.write(reinterpret_cast<const char*>(&riffBytes), 4);
        out.seekp(static_cast<std::streamoff>(header.size()) - 4);
        out.write(reinterpret_cast<const char*>(&dataBytes), 4);
    }
    // Two workers, as on a small machine: each further worker holds a few parts more.
    const ProgramResult r = Scan({"--jobs", "2", hour});
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_LT(r.peakRssKiB, 50 * 1024);
}

}  // namespace

namespace {

// --settings takes the parameters and the reference from the store, as Read Settings
// does; options given on the command line win.
TEST_F(ScanProgram, TakesParametersFromTheSettingsStore) {
    const std::string rec = Recording("rec.wav", 5.0, {2.0});
    const std::string reg = m_dir.Path() + "/registry.reg";
    {
        std::ofstream out(reg, std::ios::binary);
        out << "Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\Pelmora\\Wave]\r\n"
               "\"TriggersCount\"=\"1\"\r\n\"Threshold\"=\"70\"\r\n\"AnalysisDigit\"=\"12\"\r\n\r\n"
               "[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\Pelmora\\Wave\\0]\r\n"
               "\"SamplesCount\"=\"1\"\r\n\"DeviceName\"=\"Nowhere\"\r\n\"Sample0\"=\""
            << m_referencePath << "\"\r\n";
    }
    ProgramResult r = RunProgram({Program(), "--settings", "--registry", reg, rec});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out.rfind("00:00:02.", 0), 0u) << r.out;

    // No similarity exceeds 100 %: an explicit threshold overrides the stored one.
    r = RunProgram({Program(), "--settings", "--registry", reg, "--threshold", "100", rec});
    EXPECT_EQ(r.exitStatus, 1) << r.err;

    r = RunProgram({Program(), "--settings", "--registry", m_dir.Path() + "/none.reg", rec});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_NE(r.err.find("none.reg: cannot read the detector's settings"), std::string::npos)
        << r.err;
}

// A run that cannot be set up leaves existing outputs alone; an output that cannot be
// written is named with the system's reason and the run ends with status 2.
TEST_F(ScanProgram, OutputsAreOpenedOnlyForARunThatStartsAndFailuresAreNamed) {
    const std::string rec = Recording("rec.wav", 3.0, {1.0});
    const std::string csv = m_dir.File("old.csv");
    const std::string png = m_dir.File("old.png");
    ASSERT_TRUE(wavtest::WriteFile(csv, Bytes{'o', 'l', 'd'}));
    ASSERT_TRUE(wavtest::WriteFile(png, Bytes{'o', 'l', 'd'}));
    ProgramResult r = RunProgram(
        {Program(), "--reference", m_dir.File("missing.wav"), "--csv", csv, "--png", png, rec});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(Slurp(csv), "old");
    EXPECT_EQ(Slurp(png), "old");

    r = Scan({"--threshold", "0", "--csv", csv, rec});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_NE(r.err.find("Some parameters are not valid. (--threshold 0: 1 to 100)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Slurp(csv), "old");

    for (const char* output : {"--csv", "--png"}) {
        r = Scan({output, "/dev/full", rec});
        EXPECT_EQ(r.exitStatus, 2) << output;
        EXPECT_NE(r.err.find("/dev/full: No space left on device"), std::string::npos) << r.err;
    }

    r = Scan({"--log", m_dir.Path(), rec});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_NE(r.err.find(m_dir.Path() + ": Is a directory"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("similarity"), std::string::npos) << "the scan itself went on";
}

TEST_F(ScanProgram, SettingsThatCannotBeReadSayWhy) {
    const std::string reg = m_dir.File("broken.reg");
    std::ofstream(reg, std::ios::binary) << "Windows Registry Editor Version 5.00\r\n\r\n"
                                            "[HKEY_LOCAL_MACHINE\\Software]\r\n\"A\"=\"open\r\n";
    ProgramResult r = RunProgram({Program(), "--settings", "--registry", reg, "x.wav"});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_NE(r.err.find(reg + ": cannot read the detector's settings: line 4: "),
              std::string::npos)
        << r.err;

    const std::string partial = m_dir.File("partial.reg");
    std::ofstream(partial, std::ios::binary)
        << "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\Pelmora\\Wave]\r\n\"TriggersCount\"=\"1\"\r\n"
           "\"Threshold\"=\"101\"\r\n";
    r = RunProgram({Program(), "--settings", "--registry", partial, "x.wav"});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_NE(r.err.find("cannot read the detector's settings: Threshold 101 is out of its range "
                         "(0 to 100)"),
              std::string::npos)
        << r.err;
}

// A list shared by shards: each shard scans every third recording of it, and the
// shards' JSON Lines put together, in list order, are the whole list's.
TEST_F(ScanProgram, ShardsOfAListTogetherAreTheWholeList) {
    std::vector<std::string> list;
    std::string listText;
    for (int i = 0; i < 7; ++i) {
        list.push_back(Recording("rec" + std::to_string(i) + ".wav", 3.0 + i % 2, {0.5 + 0.2 * i}));
        listText += list.back() + (i == 3 ? "\r\n\n" : "\n");  // CR LF and an empty line too
    }
    const std::string listPath = m_dir.File("list.txt");
    std::ofstream(listPath, std::ios::binary) << listText;

    const ProgramResult whole = Scan({"--json", "--files-from", listPath});
    ASSERT_EQ(whole.exitStatus, 0) << whole.err;
    std::vector<std::string> lines;
    for (int k = 0; k < 3; ++k) {
        const ProgramResult part =
            Scan({"--json", "--files-from", listPath, "--shard", std::to_string(k) + "/3"});
        ASSERT_LE(part.exitStatus, 1) << part.err;
        std::istringstream in(part.out);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    // Sorted by the position of the line's recording in the list (stable within one).
    auto position = [&](const std::string& line) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (line.rfind("{\"file\":" + JsonString(list[i]) + ",", 0) == 0) return i;
        }
        return list.size();
    };
    std::stable_sort(lines.begin(), lines.end(), [&](const std::string& a, const std::string& b) {
        return position(a) < position(b);
    });
    std::string together;
    for (const std::string& line : lines) together += line + "\n";
    EXPECT_EQ(together, whole.out);
    EXPECT_EQ(std::count(whole.out.begin(), whole.out.end(), '\n'), 7);
}

// --shard auto takes K and N from the cluster's job; without one it says so.
TEST_F(ScanProgram, ShardAutoTakesTheClustersTask) {
    std::string list;
    for (int i = 0; i < 4; ++i)
        list += Recording("r" + std::to_string(i) + ".wav", 2.5, {0.8}) + "\n";
    const std::string listPath = m_dir.File("list.txt");
    std::ofstream(listPath, std::ios::binary) << list;
    auto scanned = [&](const ProgramResult& r) {
        return std::count(r.out.begin(), r.out.end(), '\n');
    };
    const struct {
        std::vector<std::pair<const char*, const char*>> env;
        std::vector<std::string> extra;
        int status;
        long lines;
        const char* error;
    } cases[] = {
        {{{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_COUNT", "2"}}, {}, 0, 2, ""},
        {{{"SLURM_ARRAY_TASK_ID", "7"},
          {"SLURM_ARRAY_TASK_MIN", "4"},
          {"SLURM_ARRAY_TASK_COUNT", "4"}},
         {},
         0,
         1,
         ""},
        {{{"JOB_COMPLETION_INDEX", "0"}}, {"--shard-count", "3"}, 0, 2, ""},
        {{{"JOB_COMPLETION_INDEX", "2"}, {"BRIMLOCK_SHARD_COUNT", "3"}}, {}, 0, 1, ""},
        {{{"JOB_COMPLETION_INDEX", "0"}}, {}, 2, 0, "needs the number of shards"},
        {{}, {}, 2, 0, "no Slurm array task"},
    };
    for (const auto& c : cases) {
        std::vector<std::unique_ptr<CScopedVariable>> env;
        for (const char* name :
             {"SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_MIN", "SLURM_ARRAY_TASK_COUNT",
              "JOB_COMPLETION_INDEX", "BRIMLOCK_SHARD_COUNT"}) {
            env.push_back(std::make_unique<CScopedVariable>(name, nullptr));
        }
        for (const auto& [name, value] : c.env)
            env.push_back(std::make_unique<CScopedVariable>(name, value));
        std::vector<std::string> args{"--json", "--files-from", listPath, "--shard", "auto"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ProgramResult r = Scan(args);
        EXPECT_EQ(r.exitStatus, c.status) << r.err;
        EXPECT_EQ(scanned(r), c.lines) << r.out;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
}

// An hour at 8000 Hz, silent but for the reference every five minutes (a sparse file,
// so it costs no disk): the program on two workers prints and writes exactly what it
// does on one, and stays small.
TEST_F(ScanProgram, AnHourOnTwoJobsIsTheScanOfOne) {
    const std::string hour = m_dir.Write("hour.wav", wavtest::Pcm16Wav(kRate, 1, {}));
    constexpr std::uint32_t kDataBytes = 3600u * 8000u * 2u;
    {
        const int fd = ::open(hour.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        const std::uint32_t riff = 36 + kDataBytes;
        ASSERT_EQ(::pwrite(fd, &riff, 4, 4), 4);
        ASSERT_EQ(::pwrite(fd, &kDataBytes, 4, 40), 4);
        ASSERT_EQ(::ftruncate(fd, 44 + static_cast<off_t>(kDataBytes)), 0);
        const Bytes pcm = wavtest::Pcm16(wavtest::Quantize16(m_reference));
        for (int minute = 2; minute < 60; minute += 5) {
            const off_t at = 44 + static_cast<off_t>(minute) * 60 * 8000 * 2;
            ASSERT_EQ(::pwrite(fd, pcm.data(), pcm.size(), at), static_cast<ssize_t>(pcm.size()));
        }
        ::close(fd);
    }
    auto scan = [&](const std::string& jobs) {
        const std::string csv = m_dir.File("reports-" + jobs + ".csv");
        ProgramResult r = Scan({"--jobs", jobs, "--csv", csv, hour});
        return std::make_pair(r, Slurp(csv));
    };
    const auto [one, oneReports] = scan("1");
    const auto [two, twoReports] = scan("2");
    ASSERT_EQ(one.exitStatus, 0) << one.err;
    EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 12) << one.out;
    EXPECT_EQ(two.exitStatus, one.exitStatus) << two.err;
    EXPECT_EQ(two.out, one.out);
    EXPECT_EQ(two.err, one.err);
    EXPECT_TRUE(twoReports == oneReports);
    EXPECT_GT(oneReports.size(), 28000u * 10);  // a row for each of the hour's reports
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(two.peakRssKiB, 50 * 1024);  // sanitizer runtimes change the footprint
#endif
}

// A band-limited sound, defined at any time, put in at known samples of recordings at
// the detection rate and at 44100 Hz: every event's onset is that sample to within one
// sample at the detection rate, whatever the conversions shift.
TEST_F(ScanProgram, OnsetsFallOnTheSampleWhereTheReferenceBegins) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> frequency(200.0, 3000.0), phase(0.0, 6.283185307179586);
    std::vector<std::pair<double, double>> partials(40);
    for (auto& [f, p] : partials) f = frequency(rng), p = phase(rng);
    constexpr double kLength = 0.3;  // s
    auto sound = [&](double t) {
        if (t < 0.0 || t >= kLength) return 0.0;
        const double w = std::sin(3.141592653589793 * t / kLength);
        double sum = 0.0;
        for (const auto& [f, p] : partials) sum += std::sin(6.283185307179586 * f * t + p);
        return w * w * sum / 8.0;
    };
    std::vector<double> reference(2400);
    for (std::size_t i = 0; i < reference.size(); ++i) reference[i] = sound(i / 8000.0);
    const std::string referencePath = m_dir.Write("sound.wav", Wav(reference));

    for (const std::uint32_t rate : {8000u, 44100u}) {
        std::vector<double> v = NoiseBurst(static_cast<std::size_t>(9.5 * rate), 5, 0.01);
        std::vector<std::int64_t> at;
        for (int k = 0; k < 8; ++k) at.push_back((k + 1) * rate - 1 + 7 * k);
        for (const std::int64_t start : at) {
            for (std::size_t i = 0; i < static_cast<std::size_t>(kLength * rate) + 1; ++i) {
                v[static_cast<std::size_t>(start) + i] += sound(static_cast<double>(i) / rate);
            }
        }
        const std::string path =
            m_dir.Write("at" + std::to_string(rate) + ".wav",
                        wavtest::SimpleWav(wavtest::FormatBody(1, 1, rate, 16),
                                           wavtest::Pcm16(wavtest::Quantize16(v))));
        for (const char* jobs : {"1", "2"}) {
            const ProgramResult r = RunProgram(
                {Program(), "--reference", referencePath, "--json", "--jobs", jobs, path});
            ASSERT_EQ(r.exitStatus, 0) << r.err;
            std::istringstream lines(r.out);
            std::string line;
            std::size_t found = 0;
            while (std::getline(lines, line)) {
                const std::size_t key = line.find("\"onset_sample\":");
                ASSERT_NE(key, std::string::npos) << line;
                const std::int64_t onset = std::stoll(line.substr(key + 15));
                ASSERT_LT(found, at.size()) << r.out;
                const double error = static_cast<double>(onset - at[found]) * 8000.0 / rate;
                EXPECT_LE(std::fabs(error), 1.0) << rate << " Hz, event " << found << ": " << line;
                ++found;
            }
            EXPECT_EQ(found, at.size()) << rate << " Hz, --jobs " << jobs << "\n" << r.out;
        }
    }
}

// Two references in one pass: each event names the reference it found, at the sample
// where that reference was put in, in text, JSON, CSV (a reference column) and clip
// names; the log's header lists both; two jobs give the outputs of one.
TEST_F(ScanProgram, SeveralReferencesNameWhatEachEventFound) {
    std::vector<double> second(2400, 0.0);
    const std::vector<double> raw = NoiseBurst(2400 + 7, 12, 1.0);
    for (std::size_t i = 0; i < second.size(); ++i) {
        for (std::size_t j = 0; j < 8; ++j) second[i] += 0.25 * raw[i + j];
    }
    const std::string secondPath = m_dir.Write("second.wav", Wav(second));
    // The first reference at 2 s and 8 s, the second at 5 s (in samples).
    const struct {
        std::int64_t at;
        const std::vector<double>* sound;
        const std::string* name;
    } hidden[] = {{16000 + 3, &m_reference, &m_referencePath},
                  {40000 + 11, &second, &secondPath},
                  {64000 + 5, &m_reference, &m_referencePath}};
    std::vector<double> v = NoiseBurst(10 * kRate, 99, 0.02);
    for (const auto& h : hidden) {
        for (std::size_t i = 0; i < h.sound->size(); ++i) {
            v[static_cast<std::size_t>(h.at) + i] += 0.3 * (*h.sound)[i];
        }
    }
    const std::string rec = m_dir.Write("both.wav", Wav(v));

    auto scan = [&](const std::string& jobs, bool json) {
        const std::string csv = m_dir.File("reports-" + jobs + ".csv");
        const std::string log = m_dir.File("det-" + jobs + ".log");
        const std::string clips = m_dir.File("clips-" + jobs);
        std::vector<std::string> args{"--reference", secondPath, "--jobs",  jobs,  "--csv", csv,
                                      "--log",       log,        "--clips", clips, rec};
        if (json) args.insert(args.begin(), "--json");
        const ProgramResult r = Scan(args);
        return std::make_tuple(r, Slurp(csv), Slurp(log), clips);
    };
    const auto [text, csv, log, clips] = scan("1", false);
    ASSERT_EQ(text.exitStatus, 0) << text.err;

    // Text: one line per event, in order, each ending in its reference.
    std::istringstream lines(text.out);
    std::string line;
    std::size_t event = 0;
    while (std::getline(lines, line)) {
        ASSERT_LT(event, std::size(hidden)) << text.out;
        const auto& h = hidden[event];
        // The onset to the millisecond (the sample itself is checked in JSON).
        char onset[32];
        std::snprintf(onset, sizeof onset, "  onset %.3f", static_cast<double>(h.at / 8) / 1000.0);
        EXPECT_NE(line.find(onset), std::string::npos) << line << " wants" << onset;
        const std::string ending = "  reference " + *h.name;
        EXPECT_EQ(line.size() >= ending.size() ? line.substr(line.size() - ending.size()) : "",
                  ending)
            << line;
        ++event;
    }
    EXPECT_EQ(event, std::size(hidden)) << text.out;

    // JSON: the same events, each naming its reference and its onset sample.
    const auto [json, jsonCsv, jsonLog, jsonClips] = scan("2", true);
    ASSERT_EQ(json.exitStatus, 0) << json.err;
    std::istringstream objects(json.out);
    event = 0;
    while (std::getline(objects, line)) {
        ASSERT_LT(event, std::size(hidden)) << json.out;
        EXPECT_NE(line.find("\"reference\":" + JsonString(*hidden[event].name)), std::string::npos)
            << line;
        const std::size_t key = line.find("\"onset_sample\":");
        ASSERT_NE(key, std::string::npos) << line;
        EXPECT_LE(std::llabs(std::stoll(line.substr(key + 15)) - hidden[event].at), 1) << line;
        ++event;
    }
    EXPECT_EQ(event, std::size(hidden));
    EXPECT_EQ(jsonCsv, csv) << "two jobs give the reports of one";

    // CSV: a reference column; each reference has a row per report of the single scan.
    std::istringstream rows(csv);
    std::getline(rows, line);
    EXPECT_EQ(line,
              "file,report,position_seconds,min_similarity,max_similarity,detected,weak,"
              "onset_seconds,onset_sample,reference");
    std::map<std::string, int> perReference, detectedPer;
    while (std::getline(rows, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
        ASSERT_EQ(fields.size(), 10u) << line;
        perReference[fields[9]] += 1;
        if (fields[5] == "1") detectedPer[fields[9]] += 1;
    }
    const int reports = ((80000 - 8192) / 4096 + 1) * 4096 / 1024;
    EXPECT_EQ(perReference[m_referencePath], reports);
    EXPECT_EQ(perReference[secondPath], reports);
    EXPECT_EQ(perReference.size(), 2u);
    EXPECT_GE(detectedPer[m_referencePath], 2);
    EXPECT_GE(detectedPer[secondPath], 1);

    // The log names both references, the first where a single one stands.
    EXPECT_NE(log.find("\r\nSample: \"" + m_referencePath + "\"\r\nSample: \"" + secondPath +
                       "\"\r\nSample rate: 8000 Hz\r\n"),
              std::string::npos)
        << log;

    // Clips: one per event, named after the reference found.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(clips)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), std::size(hidden));
    EXPECT_EQ(names[0].rfind("both_00-00-02.000_", 0), 0u) << names[0];
    EXPECT_TRUE(names[0].ends_with("_ref.wav")) << names[0];
    EXPECT_EQ(names[1].rfind("both_00-00-05.001_", 0), 0u) << names[1];
    EXPECT_TRUE(names[1].ends_with("_second.wav")) << names[1];
    EXPECT_TRUE(names[2].ends_with("_ref.wav")) << names[2];
}

}  // namespace
