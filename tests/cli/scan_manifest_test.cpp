// brimlock-scan on an archive: the manifest (--manifest), resuming from it (--resume),
// the exit statuses of batch runs, and the refusal of a repeated reference. Run as a
// separate process on generated recordings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "run_program.h"
#include "scan/json_value.h"
#include "support/wav_builder.h"

extern char** environ;

namespace {

using wavtest::Bytes;

constexpr std::uint32_t kRate = 8000;

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every line of a manifest, each of which must be one JSON object.
std::vector<JsonValue> ManifestLines(const std::string& path) {
    std::vector<JsonValue> lines;
    for (const std::string& line : Lines(Slurp(path))) {
        std::optional<JsonValue> value = ParseJson(line);
        EXPECT_TRUE(value && value->type == JsonValue::Type::Object) << line;
        if (value) lines.push_back(std::move(*value));
    }
    return lines;
}

// FNV-1a 64 of a file's bytes, as 16 hex digits: the plain loop of its definition.
std::string FileFnv1a64(const std::string& path) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : Slurp(path)) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// A JSON member's number or text as written ("" when missing).
std::string Field(const JsonValue& object, const char* name) {
    const JsonValue* member = object.Member(name);
    return member != nullptr ? member->text : std::string();
}

// The program started with its standard output going to a file, stopped with SIGKILL
// when the test says so: a batch task cancelled by its scheduler.
class CKilledProgram {
public:
    CKilledProgram(const std::vector<std::string>& argv, const std::string& outPath) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~CKilledProgram() { Kill(); }
    bool Started() const { return m_pid > 0; }
    // Kills it and reaps it; true when it was still running (it did not finish by itself).
    bool Kill() {
        if (m_pid <= 0) return false;
        const bool running = ::kill(m_pid, SIGKILL) == 0;
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return running && WIFSIGNALED(status);
    }

private:
    pid_t m_pid = -1;
};

class ScanManifest : public testing::Test {
protected:
    void SetUp() override {
        // 0.3 s of noise smoothed over 8 samples, as the other program tests hide.
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> d(-1.0, 1.0);
        std::vector<double> raw(2400 + 7);
        for (double& v : raw) v = d(rng);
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

    // `seconds` of quiet noise with the reference added at each of `at` (seconds).
    Bytes RecordingBytes(double seconds, const std::vector<double>& at, unsigned seed = 99) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> d(-0.02, 0.02);
        std::vector<double> v(static_cast<std::size_t>(seconds * kRate));
        for (double& s : v) s = d(rng);
        for (const double t : at) {
            const auto start = static_cast<std::size_t>(t * kRate);
            for (std::size_t i = 0; i < m_reference.size(); ++i)
                v[start + i] += 0.3 * m_reference[i];
        }
        return Wav(v);
    }
    std::string Recording(const std::string& name, double seconds, const std::vector<double>& at) {
        return m_dir.Write(name, RecordingBytes(seconds, at));
    }

    // A list file of the paths, one a line.
    std::string List(const std::string& name, const std::vector<std::string>& paths) {
        std::string text;
        for (const std::string& path : paths) text += path + "\n";
        const std::string path = m_dir.File(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    ProgramResult Scan(std::vector<std::string> args) {
        args.insert(args.begin(), {Program(), "--reference", m_referencePath});
        return RunProgram(args);
    }

    wavtest::TempDir m_dir;
    std::vector<double> m_reference;
    std::string m_referencePath;
};

// One line per recording in list order, on one thread or two alike: what became of it,
// its length and frames at the detection rate, its events, the damage's byte counts or
// the cause, and the scan's parameters and reference hash.
TEST_F(ScanManifest, EachRecordingHasALineSayingWhatBecameOfIt) {
    const Bytes whole = RecordingBytes(4.0, {0.5});
    const Bytes cut(whole.begin(), whole.begin() + 44 + 24000);  // 1.5 s of the 4 announced
    const std::string notSound = m_dir.File("notes.wav");
    std::ofstream(notSound) << "not a recording\n";
    const struct {
        std::string path;
        const char* outcome;
        const char* frames;
        const char* events;
        const char* cause;  // part of it, for unreadable ones
        const char* announced;
        const char* held;
    } cases[] = {
        {Recording("found.wav", 3.0, {0.5, 2.0}), "scanned", "24000", "2", nullptr, nullptr,
         nullptr},
        {Recording("quiet.wav", 2.5, {}), "scanned", "20000", "0", nullptr, nullptr, nullptr},
        {m_dir.Write("cut.wav", cut), "damaged", "12000", "1", nullptr, "64000", "24000"},
        {m_dir.File("absent.wav"), "unreadable", "0", "0", "No such file or directory", nullptr,
         nullptr},
        {notSound, "unreadable", "0", "0", "", nullptr, nullptr},
    };
    std::vector<std::string> paths;
    for (const auto& c : cases) paths.push_back(c.path);
    const std::string list = List("list.txt", paths);

    std::string manifestOfOne;
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        const std::string manifest = m_dir.File(std::string("manifest-") + jobs + ".jsonl");
        const ProgramResult r = Scan({"--json", "--jobs", jobs, "--threshold", "70", "--manifest",
                                      manifest, "--files-from", list});
        EXPECT_EQ(r.exitStatus, 2) << r.err;  // the damaged and unreadable ones
        const std::vector<JsonValue> lines = ManifestLines(manifest);
        ASSERT_EQ(lines.size(), std::size(cases)) << Slurp(manifest);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto& c = cases[i];
            const JsonValue& line = lines[i];
            SCOPED_TRACE(c.path);
            EXPECT_EQ(line.StringMember("path"), c.path);
            EXPECT_EQ(line.StringMember("outcome"), c.outcome);
            EXPECT_EQ(Field(line, "frames"), c.frames);
            EXPECT_DOUBLE_EQ(std::stod(Field(line, "duration_seconds")),
                             std::stod(c.frames) / kRate);
            EXPECT_EQ(Field(line, "events"), c.events);
            if (c.cause != nullptr) {
                ASSERT_TRUE(line.StringMember("cause"));
                EXPECT_NE(line.StringMember("cause")->find(c.cause), std::string::npos);
                EXPECT_NE(r.err.find(c.path + ": " + *line.StringMember("cause")),
                          std::string::npos)
                    << "the cause is what standard error says";
            } else {
                EXPECT_EQ(line.Member("cause"), nullptr);
            }
            const JsonValue* damage = line.Member("damage");
            if (c.announced != nullptr) {
                ASSERT_NE(damage, nullptr);
                EXPECT_EQ(Field(*damage, "announced_bytes"), c.announced);
                EXPECT_EQ(Field(*damage, "held_bytes"), c.held);
                EXPECT_EQ(std::stoll(Field(*damage, "lost_bytes")),
                          std::stoll(c.announced) - std::stoll(c.held));
            } else {
                EXPECT_EQ(damage, nullptr);
            }
            // The scan: its parameters, and each reference with the hash of its bytes.
            ASSERT_NE(line.Member("parameters"), nullptr);
            EXPECT_EQ(Field(*line.Member("parameters"), "threshold"), "70");
            EXPECT_EQ(Field(*line.Member("parameters"), "sample_rate"), "8000");
            EXPECT_EQ(line.Member("parameters")->StringMember("channel"), "first");
            const JsonValue* references = line.Member("references");
            ASSERT_TRUE(references != nullptr && references->elements.size() == 1);
            EXPECT_EQ(references->elements[0].StringMember("path"), m_referencePath);
            EXPECT_EQ(references->elements[0].StringMember("fnv1a64"),
                      FileFnv1a64(m_referencePath));
            EXPECT_EQ(line.StringMember("scan"), lines[0].StringMember("scan"));
        }
        // The events counted are the events printed.
        EXPECT_EQ(Lines(r.out).size(), 3u) << r.out;
        if (manifestOfOne.empty()) {
            manifestOfOne = Slurp(manifest);
        } else {
            EXPECT_EQ(Slurp(manifest), manifestOfOne);
        }
    }
}

// A task killed while it waits for a recording (a FIFO nobody writes to stands in for a
// slow file system), with a line cut short at the end of its manifest as a kill in the
// middle of a write leaves it: resumed with the same command, it scans only what is
// missing, and its events and the killed run's are those of one whole run. Every
// recording is then in the manifest once as scanned.
TEST_F(ScanManifest, AKilledRunResumedGivesTheEventsOfOneWholeRun) {
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i) {
        paths.push_back(Recording("rec" + std::to_string(i) + ".wav", 2.0 + 0.5 * (i % 3),
                                  i % 3 == 2 ? std::vector<double>{} : std::vector<double>{0.6}));
    }
    const std::string list = List("list.txt", paths);
    const ProgramResult whole = Scan({"--json", "--files-from", list});
    ASSERT_EQ(whole.exitStatus, 0) << whole.err;
    ASSERT_GE(Lines(whole.out).size(), 5u);

    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        const std::string manifest = m_dir.File(std::string("m") + jobs + ".jsonl");
        const std::vector<std::string> command{Program(),  "--reference", m_referencePath, "--json",
                                               "--jobs",   jobs,          "--files-from",  list,
                                               "--resume", manifest};
        // Recording 5 is a FIFO until the run is killed.
        const std::string fifthBytes = wavtest::ReadFileBytes(paths[5]);
        const Bytes fifth(fifthBytes.begin(), fifthBytes.end());
        ASSERT_EQ(std::remove(paths[5].c_str()), 0);
        ASSERT_EQ(::mkfifo(paths[5].c_str(), 0600), 0);
        const std::string killedOut = m_dir.File(std::string("killed") + jobs + ".jsonl");
        {
            CKilledProgram killed(command, killedOut);
            ASSERT_TRUE(killed.Started());
            // It finishes the five before the FIFO, then waits there for a writer.
            for (int wait = 0; wait < 3000 && Lines(Slurp(manifest)).size() < 5; ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ASSERT_EQ(Lines(Slurp(manifest)).size(), 5u);
            ASSERT_TRUE(killed.Kill());
        }
        // A sixth line cut short in its write.
        const std::string finished = Slurp(manifest);
        const std::string torn = Lines(finished).back();
        std::ofstream(manifest, std::ios::app | std::ios::binary)
            << "{\"path\":\"" + paths[5] + "\"," + torn.substr(torn.find("\"outcome\""), 30);
        ASSERT_EQ(std::remove(paths[5].c_str()), 0);
        ASSERT_TRUE(wavtest::WriteFile(paths[5], fifth));

        std::vector<std::string> args(command.begin(), command.end());
        const ProgramResult resumed = RunProgram(args);
        ASSERT_EQ(resumed.exitStatus, 0) << resumed.err;
        EXPECT_EQ(resumed.err, "");
        EXPECT_EQ(Slurp(killedOut) + resumed.out, whole.out);

        // The cut line is gone, each recording is there once, in list order, as scanned.
        const std::vector<JsonValue> lines = ManifestLines(manifest);
        ASSERT_EQ(lines.size(), paths.size()) << Slurp(manifest);
        EXPECT_EQ(Slurp(manifest).rfind(finished, 0), 0u) << "the finished lines stay as they were";
        for (std::size_t i = 0; i < paths.size(); ++i) {
            EXPECT_EQ(lines[i].StringMember("path"), paths[i]);
            EXPECT_EQ(lines[i].StringMember("outcome"), "scanned");
        }

        // Submitted once more, there is nothing left: it says so and appends nothing.
        const ProgramResult again = RunProgram(args);
        EXPECT_EQ(again.exitStatus, 0) << again.err;
        EXPECT_EQ(again.out, "");
        EXPECT_EQ(again.err, "brimlock-scan: " + manifest + " holds every recording of " + list +
                                 " as scanned: nothing left to scan\n");
        EXPECT_EQ(ManifestLines(manifest).size(), paths.size());
    }
}

// Other parameters or another reference make another scan: resuming scans everything
// again under it (and says how many were scanned otherwise), and then nothing more.
TEST_F(ScanManifest, ResumingWithOtherParametersOrReferencesScansAgain) {
    const std::vector<std::string> paths{Recording("a.wav", 2.5, {0.5}),
                                         Recording("b.wav", 2.5, {})};
    const std::string list = List("list.txt", paths);
    const std::string manifest = m_dir.File("m.jsonl");
    const std::string copy = m_dir.File("copy.wav");
    std::filesystem::copy_file(m_referencePath, copy);
    ASSERT_EQ(Scan({"--files-from", list, "--resume", manifest}).exitStatus, 0);
    const struct {
        std::vector<std::string> args;  // beyond the reference, the list and --resume
        std::size_t scanned;            // recordings this run scans
        std::size_t events;             // a.wav's: one per reference
    } cases[] = {
        {{}, 0, 0},
        {{"--threshold", "66"}, 2, 1},
        {{"--threshold", "66"}, 0, 0},
        {{"--channel", "mix"}, 2, 1},
        {{"--reference", copy}, 2, 2},  // a second reference
        {{"--threshold", "66"}, 0, 0},
    };
    std::size_t expectedLines = paths.size();
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--json", "--files-from", list, "--resume", manifest});
        const ProgramResult r = Scan(args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        expectedLines += c.scanned;
        EXPECT_EQ(ManifestLines(manifest).size(), expectedLines);
        if (c.scanned > 0) {
            EXPECT_NE(r.err.find(manifest + ": 2 recording(s) scanned with other parameters or "
                                            "references; scanning again"),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(Lines(r.out).size(), c.events) << r.out;
        } else {
            EXPECT_NE(r.err.find("nothing left to scan"), std::string::npos) << r.err;
        }
    }
    // Each scan has its own identity in the lines.
    std::map<std::string, int> perScan;
    for (const JsonValue& line : ManifestLines(manifest)) ++perScan[*line.StringMember("scan")];
    EXPECT_EQ(perScan.size(), 4u);
}

// Single runs: 0 found, 1 nothing, 2 error. A batch run (--shard, --manifest, --resume)
// that finds nothing has done its work: 0; a recording it cannot scan is still 2. An
// empty list or shard says so.
TEST_F(ScanManifest, ExitStatusOfSingleAndBatchRuns) {
    const std::string found = Recording("found.wav", 2.5, {0.5});
    const std::string quiet = Recording("quiet.wav", 2.5, {});
    const std::string absent = m_dir.File("absent.wav");
    const std::string quietList = List("quiet.txt", {quiet});
    const std::string emptyList = List("empty.txt", {});
    const std::string manifest = m_dir.File("m.jsonl");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;  // the line on standard error after "brimlock-scan: " ("": none)
    } cases[] = {
        {{found}, 0, ""},
        {{quiet}, 1, ""},
        {{absent}, 2, "absent.wav: No such file or directory"},
        {{"--files-from", quietList}, 1, ""},
        {{"--shard", "0/1", quiet}, 0, ""},
        {{"--files-from", quietList, "--shard", "0/1"}, 0, ""},
        {{"--manifest", manifest, quiet}, 0, ""},
        {{"--resume", m_dir.File("fresh.jsonl"), quiet}, 0, ""},
        {{"--manifest", manifest, found}, 0, ""},
        {{"--manifest", manifest, quiet, absent}, 2, "absent.wav: No such file or directory"},
        {{"--shard", "0/2", absent}, 2, "absent.wav: No such file or directory"},
        {{"--manifest", "/dev/full", quiet}, 2, "/dev/full: No space left on device"},
        {{"--files-from", emptyList}, 1, "empty.txt holds no recordings"},
        {{"--files-from", emptyList, "--manifest", manifest}, 0, "empty.txt holds no recordings"},
        {{"--files-from", quietList, "--shard", "1/3"},
         0,
         "shard 1/3 of " + quietList + " holds no recordings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ProgramResult r = Scan(c.args);
        EXPECT_EQ(r.exitStatus, c.status) << r.err;
        const std::string err = c.err;
        if (err.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.err.find("brimlock-scan: "), 0u) << r.err;
            EXPECT_NE(r.err.find(err + "\n"), std::string::npos) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
    const ProgramResult help = RunProgram({Program(), "--help"});
    EXPECT_NE(help.out.find("A batch run (--shard, --manifest or --resume): 0 whether or not "
                            "anything was detected,\n2 when a recording could not be scanned"),
              std::string::npos)
        << help.out;
}

// The same reference twice, by any name, is refused before anything is scanned or
// written; a copy of it is another file and is taken.
TEST_F(ScanManifest, TheSameReferenceTwiceIsRefused) {
    const std::string rec = Recording("rec.wav", 2.5, {0.5});
    const std::string link = m_dir.File("link.wav");
    const std::string hard = m_dir.File("hard.wav");
    const std::string copy = m_dir.File("copy.wav");
    ASSERT_EQ(::symlink(m_referencePath.c_str(), link.c_str()), 0);
    ASSERT_EQ(::link(m_referencePath.c_str(), hard.c_str()), 0);
    std::filesystem::copy_file(m_referencePath, copy);
    const std::string dotted = m_dir.Path() + "/./ref.wav";
    const std::string manifest = m_dir.File("m.jsonl");
    const struct {
        std::string again;
        const char* err;  // empty: taken
    } cases[] = {
        {m_referencePath, " is given twice: every event it finds would be reported twice"},
        {dotted, " is the same file as --reference "},
        {link, " is the same file as --reference "},
        {hard, " is the same file as --reference "},
        {copy, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.again);
        const ProgramResult r = Scan({"--reference", c.again, "--manifest", manifest, rec});
        if (*c.err == '\0') {
            EXPECT_EQ(r.exitStatus, 0) << r.err;
            EXPECT_EQ(Lines(r.out).size(), 2u) << "one event per reference: " << r.out;
            continue;
        }
        EXPECT_EQ(r.exitStatus, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("brimlock-scan: --reference " + c.again + c.err, 0), 0u) << r.err;
        EXPECT_FALSE(std::filesystem::exists(manifest)) << "nothing written";
    }
}

// A file that is no manifest is neither resumed from nor appended to.
TEST_F(ScanManifest, AFileThatIsNoManifestIsLeftAlone) {
    const std::string rec = Recording("rec.wav", 2.5, {0.5});
    const struct {
        const char* option;
        std::string text;
        const char* err;
    } cases[] = {
        {"--resume", "{\"file\":\"rec.wav\",\"percent\":96}\n", ": line 1: not a manifest line"},
        {"--resume", "plain text\nmore", ": line 1: not a manifest line"},
        {"--manifest", "ends without a line end", ": does not end in a manifest line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = m_dir.File("other.txt");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        const ProgramResult r = Scan({c.option, path, rec});
        EXPECT_EQ(r.exitStatus, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(path + c.err), std::string::npos) << r.err;
        EXPECT_EQ(Slurp(path), c.text);
    }
}

}  // namespace
