// brimlock-scan --truth end to end: generated recordings with the reference at known
// times and gains among distractors, annotations in each format, the sweep against
// separate runs, --apply on a registry file, the plot, and malformed annotations.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "cli/scan_options.h"
#include "run_program.h"
#include "support/smooth_noise.h"
#include "support/wav_builder.h"
#include "tuning/tuning_plot_data.h"

namespace {

// Sample rate of every generated recording, so a time t in seconds starts at sample t * 8000: the
// reference placed at 2.0 s begins at sample 16000.
constexpr std::uint32_t kRate = 8000;

using wavtest::SmoothNoise;

// Reads the whole file as bytes; when the file was never created nothing is inserted and the
// result is empty, so the checks on output files below treat "never written" and "written empty"
// alike.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The value of "key": in a JSON object, as written ("" for null).
std::string JsonField(const std::string& json, const std::string& key) {
    // The first match anywhere in the text wins, so callers narrow the JSON first (to "total",
    // "weakest_true_hit" and so on) when a key appears in several objects.
    const std::size_t at = json.find("\"" + key + "\":");
    if (at == std::string::npos) return "<missing " + key + ">";
    // Skips the key, its two quotes and the colon: for key "f1" found at position p, the value
    // starts at p + 5.
    const std::size_t begin = at + key.size() + 3;
    // The value runs to the next comma or closing brace, so numbers, null and strings without
    // commas come back whole; strings keep their quotes.
    const std::string value = json.substr(begin, json.find_first_of(",}", begin) - begin);
    return value == "null" ? "" : value;
}

// Each test gets a fresh temporary directory holding the reference, two seeded recordings and CSV
// annotations, so runs are repeatable and tests do not see each other's files.
class TuningProgram : public testing::Test {
protected:
    void SetUp() override {
        // 2400 samples at 8000 Hz last 0.3 s, which is why every annotation spans 0.3 s from the
        // time the reference is placed.
        m_reference = SmoothNoise(2400, 11);
        m_referencePath = m_dir.Write("ref.wav", Wav(m_reference));
        // Two recordings: the reference at falling gains, a distractor burst (other
        // noise of the same colour) twice, over noise loud enough to be evaluated.
        m_a = Recording("a.wav", 30.0, 1, {{2.0, 0.6}, {7.0, 0.3}, {12.0, 0.15}, {20.0, 0.08}},
                        {9.5, 24.0});
        // 20 s of noise from seed 2 with the reference at 3.0 s and 11.0 s and one distractor at
        // 15.5 s.
        m_b = Recording("b.wav", 20.0, 2, {{3.0, 0.4}, {11.0, 0.12}}, {15.5});
        // Annotated: every reference, and one span with nothing in it (always missed).
        m_csv = Write("truth.csv",
                      "file,start,end,label\n"
                      "a.wav,2.0,2.3,loud\na.wav,7.0,7.3,mid\na.wav,12.0,12.3,soft\n"
                      "a.wav,20.0,20.3,faint\na.wav,27.0,27.3,empty\n"
                      "b.wav,3.0,3.3,loud\nb.wav,11.0,11.3,soft\n");
    }

    // Mono 16-bit PCM at kRate, quantized from the given values.
    static wavtest::Bytes Wav(const std::vector<double>& v) {
        return wavtest::SimpleWav(wavtest::FormatBody(1, 1, kRate, 16),
                                  wavtest::Pcm16(wavtest::Quantize16(v)));
    }

    // Noise from a fixed seed makes each file identical from run to run; the reference is mixed in
    // at each (time, gain) pair and a distractor at each listed time.
    std::string Recording(const std::string& name, double seconds, unsigned seed,
                          const std::vector<std::pair<double, double>>& references,
                          const std::vector<double>& distractors) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> d(-0.12, 0.12);
        // A 30 s recording has 30 * 8000 = 240000 samples.
        std::vector<double> v(static_cast<std::size_t>(seconds * kRate));
        for (auto& s : v) s = d(rng);
        // Sounds are added with no bounds check, so each must end before the recording does; the
        // latest here, 24.0 s plus 0.3 s in a 30 s recording, does.
        auto add = [&](double at, double gain, const std::vector<double>& sound) {
            const auto start = static_cast<std::size_t>(at * kRate);
            for (std::size_t i = 0; i < sound.size(); ++i) v[start + i] += gain * sound[i];
        };
        for (const auto& [at, gain] : references) add(at, gain, m_reference);
        // The distractor uses seed 100 + seed, never the reference's 11, at a fixed gain of 0.4:
        // for recording a that is seed 101.
        for (const double at : distractors) add(at, 0.4, SmoothNoise(2400, 100 + seed));
        return m_dir.Write(name, Wav(v));
    }

    // A failed write is a non-fatal expectation, so the path is still returned and the test goes
    // on to report what the program made of it.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = m_dir.File(name);
        EXPECT_TRUE(wavtest::WriteFile(path, wavtest::Bytes(text.begin(), text.end())));
        return path;
    }

    // Prepends the program and --reference, so tests pass only their own arguments; runs that read
    // settings from a registry file call RunProgram directly instead.
    ProgramResult Scan(std::vector<std::string> args) {
        args.insert(args.begin(), {BRIMLOCK_SCAN_PATH, "--reference", m_referencePath});
        return RunProgram(args);
    }

    // The JSON summary line of a run.
    static std::string TuningJson(const ProgramResult& r) {
        // The summary is the line starting at {"tuning":, up to but not including its newline;
        // without a newline the rest of the output is taken, and "" is returned when there is no
        // summary.
        const std::size_t at = r.out.find("{\"tuning\":");
        return at == std::string::npos ? "" : r.out.substr(at, r.out.find('\n', at) - at);
    }

    // Every file a test writes lives here, named by Write and File.
    wavtest::TempDir m_dir{"brimlock-tuning-"};
    std::vector<double> m_reference;
    std::string m_referencePath, m_a, m_b, m_csv;
};

// Each sweep row is what a separate run at that threshold reports, over events that
// merge at low thresholds and split or vanish at high ones.
TEST_F(TuningProgram, SweepRowsEqualSeparateRunsAtThoseThresholds) {
    // The run's own threshold is 40, yet the sweep must still cover thresholds 1 to 100.
    const std::string sweepPath = m_dir.File("sweep.csv");
    const ProgramResult r =
        Scan({"--threshold", "40", "--truth", m_csv, "--sweep", sweepPath, m_a, m_b});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    std::istringstream csv(Slurp(sweepPath));
    std::string line;
    // The first line is the header; every later line is one threshold.
    std::getline(csv, line);
    EXPECT_EQ(line,
              "threshold,true_positives,false_positives,false_negatives,precision,recall,f1,"
              "false_alarms_per_hour");
    // Keyed by the leading threshold, which stoi reads up to the first comma.
    std::map<int, std::string> rows;
    while (std::getline(csv, line)) rows[std::stoi(line)] = line;
    // 100 distinct rows, the smallest being 1.
    ASSERT_EQ(rows.size(), 100u);
    ASSERT_EQ(rows.begin()->first, 1);

    std::set<std::string> distinct;
    // Thresholds spread over the range, each checked against a separate run at that threshold.
    for (const int t : {2, 5, 8, 12, 17, 23, 31, 40, 52, 67, 83, 99}) {
        const ProgramResult run =
            Scan({"--threshold", std::to_string(t), "--truth", m_csv, "--json", m_a, m_b});
        // Exit status 1 is accepted here as well as 0, unlike the sweep run above.
        ASSERT_LE(run.exitStatus, 1) << run.err;
        const std::string json = TuningJson(run);
        // Cut at "total": so the fields read are the totals, not the first recording's.
        const std::string total = json.substr(json.find("\"total\":"));
        // JsonField turns null into "", so an undefined precision, recall or F1 must appear as an
        // empty cell in the sweep, and every number must be formatted as the JSON formats it.
        const std::string expected =
            std::to_string(t) + "," + JsonField(total, "true_positives") + "," +
            JsonField(total, "false_positives") + "," + JsonField(total, "false_negatives") + "," +
            JsonField(total, "precision") + "," + JsonField(total, "recall") + "," +
            JsonField(total, "f1") + "," + JsonField(total, "false_alarms_per_hour");
        EXPECT_EQ(rows[t], expected) << "threshold " << t;
        // The text from the first comma drops the threshold, so the set counts different score
        // tuples; at least 5 of the 12 must differ.
        distinct.insert(rows[t].substr(rows[t].find(',')));
    }
    EXPECT_GE(distinct.size(), 5u) << "the recordings should make the scores change";
}

// The same annotations as CSV, as a Raven table with two views and Begin File, and as
// Audacity labels beside each recording (--truth auto) give the same scores.
TEST_F(TuningProgram, EveryAnnotationFormatScoresAlike) {
    // The views repeat selections 1, 2 and 6 and must count once; Begin Time runs across the files
    // in order, so b.wav's 33.0 is a's 30 s plus its File Offset of 3.0.
    const std::string raven = Write(
        "both.selections.txt",
        "Selection\tView\tChannel\tBegin Time (s)\tEnd Time (s)\tBegin File\tFile Offset (s)\n"
        "1\tWaveform 1\t1\t2.0\t2.3\ta.wav\t2.0\n1\tSpectrogram 1\t1\t2.0\t2.3\ta.wav\t2.0\n"
        "2\tWaveform 1\t1\t7.0\t7.3\ta.wav\t7.0\n2\tSpectrogram 1\t1\t7.0\t7.3\ta.wav\t7.0\n"
        "3\tWaveform 1\t1\t12.0\t12.3\ta.wav\t12.0\n4\tWaveform 1\t1\t20.0\t20.3\ta.wav\t20.0\n"
        "5\tWaveform 1\t1\t27.0\t27.3\ta.wav\t27.0\n6\tWaveform 1\t1\t33.0\t33.3\tb.wav\t3.0\n"
        "6\tSpectrogram 1\t1\t33.0\t33.3\tb.wav\t3.0\n7\tWaveform 1\t1\t41.0\t41.3\tb.wav\t11.0\n");
    // With --truth auto these label files are found beside a.wav and b.wav by their names.
    Write("a.txt",
          "2.0\t2.3\tloud\n7.0\t7.3\tmid\n12.0\t12.3\tsoft\n20.0\t20.3\tfaint\n"
          "27.0\t27.3\tempty\n");
    // The line starting with a backslash carries the previous label's frequency range in
    // Audacity's format and must not count as an annotation, or b's scores would differ from the
    // CSV's.
    Write("b.txt", "3.0\t3.3\tloud\n\\\t100\t3000\n11.0\t11.3\tsoft\n");
    std::vector<std::string> summaries;
    for (const std::string& truth : {m_csv, raven, std::string("auto")}) {
        const ProgramResult r = Scan({"--threshold", "20", "--truth", truth, "--json", m_a, m_b});
        ASSERT_EQ(r.exitStatus, 0) << truth << ": " << r.err;
        const std::string json = TuningJson(r);
        // Everything but the labels, which the Raven table does not have.
        const std::size_t from = json.find("\"recordings\":");
        summaries.push_back(json.substr(from, json.find("\"weakest_true_hit\"") - from) +
                            json.substr(json.find("\"clear_thresholds\"")));
    }
    EXPECT_EQ(summaries[0], summaries[1]);
    EXPECT_EQ(summaries[0], summaries[2]);
    EXPECT_EQ(JsonField(summaries[0], "false_negatives"), "1");  // the empty span
}

TEST_F(TuningProgram, PrintsTheScoresTableAndRecommendations) {
    // Text output: the scores table, a row per recording and a total row, then the recommendations
    // from the sweep.
    const ProgramResult r = Scan({"--threshold", "30", "--truth", m_csv, m_a, m_b});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("Scores against the annotations at threshold 30 (tolerance 0.50 s):\n"
                         "      TP     FP     FN  precision  recall      F1  false alarms/h"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(m_a + "\n"), std::string::npos);
    EXPECT_NE(r.out.find(m_b + "\n"), std::string::npos);
    EXPECT_NE(r.out.find("  total\n"), std::string::npos);
    EXPECT_NE(r.out.find("Recommended thresholds (sweep of 1 to 100):\n  highest F1:"),
              std::string::npos);
    // The weakest true hit is printed as a similarity below 1.
    EXPECT_NE(r.out.find("weakest true hit at the highest F1:  0."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("highest finding every annotation:  "), std::string::npos);

    // A tolerance of 0 s: events, placed at the end of their first report, lie after
    // the start of their annotation and within 0.3 s only sometimes; fewer match.
    const ProgramResult tight =
        Scan({"--threshold", "30", "--truth", m_csv, "--tolerance", "0", "--json", m_a, m_b});
    // The default tolerance, 0.50 s as the header above shows; widening the window can only add
    // matches, so the tight run never finds more.
    const ProgramResult loose = Scan({"--threshold", "30", "--truth", m_csv, "--json", m_a, m_b});
    EXPECT_LE(std::stoi(JsonField(TuningJson(tight), "true_positives")),
              std::stoi(JsonField(TuningJson(loose), "true_positives")));
    // The tolerance is written with six decimals.
    EXPECT_EQ(JsonField(TuningJson(tight), "tolerance_seconds"), "0.000000");
}

// --apply writes the threshold of the highest F1 through the settings store and leaves
// every other byte of the registry file as it was.
TEST_F(TuningProgram, ApplyWritesOnlyTheThreshold) {
    // Carriage-return line ends, a dword, a hex value and an unrelated key, all of which must come
    // back byte for byte after the threshold is rewritten.
    const std::string before =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\Pelmora\\Wave]\r\n"
        "\"TriggersCount\"=\"1\"\r\n\"AnalysisDigit\"=\"12\"\r\n\"Threshold\"=\"65\"\r\n"
        "\"Other\"=dword:0000002a\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\Pelmora\\Wave\\0]\r\n"
        "\"SamplesCount\"=\"1\"\r\n\"DeviceName\"=\"Nowhere\"\r\n\"Sample0\"=\"" +
        m_referencePath +
        "\"\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Unrelated]\r\n\"Blob\"=hex:01,02,03\r\n\r\n";
    const std::string reg = Write("registry.reg", before);
    // Labels for a.wav only; this test scans just that recording.
    const std::string labels = Write("a.labels.txt", "2.0\t2.3\tloud\n7.0\t7.3\tmid\n");

    // Without --settings there is nowhere to write, so the run is refused with status 2.
    ProgramResult r = RunProgram(
        {BRIMLOCK_SCAN_PATH, "--truth", labels, "--apply", "--reference", m_referencePath, m_a});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_NE(r.err.find("--apply needs --settings"), std::string::npos) << r.err;

    // No --reference is given; the registry file's Sample0 names the reference.
    r = RunProgram({BRIMLOCK_SCAN_PATH, "--settings", "--registry", reg, "--truth", labels,
                    "--apply", "--json", m_a});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::string json = TuningJson(r);
    // JsonField's "" for null would mean no recommendation, which the next assertion refuses.
    const std::string best = JsonField(json, "best_f1");
    ASSERT_FALSE(best.empty()) << json;
    // The applied object names the threshold written and the registry file it went to.
    EXPECT_NE(json.find("\"applied\":{\"threshold\":" + best + ",\"registry\":\"" + reg + "\"}"),
              std::string::npos)
        << json;
    std::string expected = before;
    // 16 is the length of "Threshold"="65" with its quotes: 11 + 1 + 4.
    expected.replace(expected.find("\"Threshold\"=\"65\""), 16, "\"Threshold\"=\"" + best + "\"");
    EXPECT_EQ(Slurp(reg), expected);

    // The same run in text form reports the applied threshold and file on one line.
    r = RunProgram(
        {BRIMLOCK_SCAN_PATH, "--settings", "--registry", reg, "--truth", labels, "--apply", m_a});
    EXPECT_NE(r.out.find("Applied: Threshold " + best + " written to " + reg + "\n"),
              std::string::npos)
        << r.out;
}

// Three strong occurrences and one look-alike: every threshold between the look-alike
// and the weakest occurrence has the same F1. The recommendation is the middle of that
// run (a .5 middle rounded up), with both edges and the margin each way, and --apply
// stores that middle.
TEST_F(TuningProgram, RecommendsAndAppliesTheMiddleOfTheBestF1Run) {
    // Gains 0.9, 0.7 and 0.55 for the three occurrences and a distractor at 11.0 s, over 20 s of
    // noise from seed 3.
    const std::string field =
        Recording("field.wav", 20.0, 3, {{2.0, 0.9}, {8.0, 0.7}, {14.0, 0.55}}, {11.0});
    const std::string labels =
        Write("field.labels.txt", "2.0\t2.3\tone\n8.0\t8.3\ttwo\n14.0\t14.3\tthree\n");
    // Only one trigger with one sample; the Threshold of 65 is replaced by --apply.
    const std::string reg = Write("field.reg",
                                  "Windows Registry Editor Version 5.00\r\n\r\n"
                                  "[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\Pelmora\\Wave]\r\n"
                                  "\"TriggersCount\"=\"1\"\r\n\"Threshold\"=\"65\"\r\n\r\n"
                                  "[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\Pelmora\\Wave\\0]\r\n"
                                  "\"SamplesCount\"=\"1\"\r\n\"Sample0\"=\"" +
                                      m_referencePath + "\"\r\n\r\n");
    const std::string sweepPath = m_dir.File("field.csv");
    // --threshold 10 sets the run's threshold, while the recommendation comes from the full sweep.
    const ProgramResult r =
        RunProgram({BRIMLOCK_SCAN_PATH, "--settings", "--registry", reg, "--threshold", "10",
                    "--truth", labels, "--sweep", sweepPath, "--apply", "--json", field});
    ASSERT_EQ(r.exitStatus, 0) << r.err;

    // The widest run of the highest F1, read from the sweep.
    std::istringstream csv(Slurp(sweepPath));
    std::string line;
    std::getline(csv, line);
    // An undefined F1 is stored as -1, so it can never equal a best above 0.
    std::vector<std::pair<int, double>> f1;  // threshold, F1 (-1 when undefined)
    while (std::getline(csv, line)) {
        std::vector<std::string> cells;
        std::istringstream row(line);
        for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
        ASSERT_GE(cells.size(), 7u) << line;
        f1.emplace_back(std::stoi(cells[0]), cells[6].empty() ? -1.0 : std::stod(cells[6]));
    }
    ASSERT_EQ(f1.size(), 100u);
    double best = 0.0;
    for (const auto& [t, v] : f1) best = std::max(best, v);
    ASSERT_GT(best, 0.0);
    // runFrom 0 means "not in a run", since thresholds start at 1; to - from starts at -1, so the
    // first threshold at the best F1 always opens a run.
    int from = 0, to = -1, runFrom = 0;
    for (const auto& [t, v] : f1) {
        if (v != best) {
            runFrom = 0;
            continue;
        }
        if (runFrom == 0) runFrom = t;
        // With >=, a later run as wide as the widest so far replaces it.
        if (t - runFrom >= to - from) {
            from = runFrom;
            to = t;
        }
    }
    // At least 7 thresholds wide.
    ASSERT_GE(to - from, 6) << "the look-alike and the weakest occurrence should leave room";
    // Halves rounded up: for a run from 31 to 44, (31 + 44 + 1) / 2 = 38, where 37.5 lies.
    const int middle = (from + to + 1) / 2;

    const std::string json = TuningJson(r);
    EXPECT_EQ(JsonField(json, "best_f1"), std::to_string(middle)) << json;
    EXPECT_NE(
        json.find("\"best_f1_edges\":[" + std::to_string(from) + "," + std::to_string(to) + "]"),
        std::string::npos)
        << json;
    // The margins are measured from the stored threshold to the two similarities shown.
    const std::string weakest = json.substr(json.find("\"weakest_true_hit\":"));
    const std::string outside = json.substr(json.find("\"strongest_outside\":"));
    // Thresholds are hundredths of similarity, so a middle of 38 compares as 0.38; 2e-6 allows for
    // the three values each being printed with six decimals.
    EXPECT_NEAR(std::stod(JsonField(json, "margin_up")),
                std::stod(JsonField(weakest, "similarity")) - middle / 100.0, 2e-6);
    EXPECT_NEAR(std::stod(JsonField(json, "margin_down")),
                middle / 100.0 - std::stod(JsonField(outside, "similarity")), 2e-6);
    // Both margins positive put the stored threshold strictly between the strongest report outside
    // annotations and the weakest true hit.
    EXPECT_GT(std::stod(JsonField(json, "margin_up")), 0.0);
    EXPECT_GT(std::stod(JsonField(json, "margin_down")), 0.0);
    EXPECT_NE(json.find("\"applied\":{\"threshold\":" + std::to_string(middle)), std::string::npos);
    // The registry file now holds the middle, with its line ending kept.
    EXPECT_NE(Slurp(reg).find("\"Threshold\"=\"" + std::to_string(middle) + "\"\r\n"),
              std::string::npos)
        << Slurp(reg);

    // The text names the run's edges and the margins.
    const ProgramResult text = RunProgram({BRIMLOCK_SCAN_PATH, "--settings", "--registry", reg,
                                           "--threshold", "10", "--truth", labels, field});
    // This run reads the registry file that the run above rewrote.
    ASSERT_EQ(text.exitStatus, 0) << text.err;
    EXPECT_NE(
        text.out.find("  highest F1:                        " + std::to_string(middle) +
                      ", the middle of " + std::to_string(from) + " to " + std::to_string(to) +
                      ", every one at the highest F1\n"
                      "    margin down to the strongest report outside annotations: +"),
        std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("    margin up to the weakest true hit:                        +"),
              std::string::npos)
        << text.out;
}

TEST_F(TuningProgram, MalformedAnnotationsStopTheRunBeforeAnyOutput) {
    const std::string bad = Write("bad.csv", "file,start,end\na.wav,1.0,2.0\na.wav,3;0,4.0\n");
    const std::string out = m_dir.File("reports.csv");
    const ProgramResult r =
        Scan({"--truth", bad, "--csv", out, "--sweep", m_dir.File("s.csv"), m_a});
    // The annotations are read before anything is scanned or written: status 2, the exact message
    // on stderr, and nothing on stdout.
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.err, "brimlock-scan: " + bad + ": line 3: start '3;0' is not a time in seconds\n");
    EXPECT_EQ(r.out, "");
    // Neither the reports CSV nor the sweep file holds anything afterwards.
    EXPECT_EQ(Slurp(out), "");
    EXPECT_EQ(Slurp(m_dir.File("s.csv")), "");
}

// Annotations that cannot be right are named in a warning, and the run goes on with
// its usual status: a file without any, and annotations past the recording's end.
TEST_F(TuningProgram, WarnsOfLabelsThatCannotMatch) {
    // Each case runs with status 0 and only a warning on stderr.
    const struct {
        const char* name;
        std::string labels;
        std::string warning;
    } cases[] = {
        {"empty", "", ": no annotations in it, so every event scores as a false alarm"},
        {"header only", "file,start,end\n",
         ": no annotations in it, so every event scores as a false alarm"},
        {"past the end", "2\t2.3\tok\n2000\t2300\tms\n7000\t7300\tms\n",
         ": 2 of its 3 annotations begin after its end (30.000 s); are their times in seconds, "
         "and for this recording?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Text starting with "file," is written as a CSV table, anything else as a tab-separated
        // label file.
        const std::string labels =
            Write(c.labels.rfind("file,", 0) == 0 ? "labels.csv" : "labels.txt", c.labels);
        const ProgramResult r = Scan({"--truth", labels, m_a});
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        // The past-the-end warning names the recording; the other two name the labels file.
        const std::string named = c.name == std::string("past the end") ? m_a : labels;
        EXPECT_NE(r.err.find("brimlock-scan: warning: " + named + c.warning), std::string::npos)
            << r.err;
    }
}

// --tune scans every point of the grid and prints a row each and the point chosen;
// what cannot make a grid is refused before anything is scanned.
TEST_F(TuningProgram, TuneScansEveryPointOfTheGrid) {
    const ProgramResult r = Scan({"--truth", m_csv, "--tune", "low-frequency=0,150", "--tune",
                                  "analysis-digit=12,13", m_a, m_b});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    // 2 low-frequency values times 2 analysis-digit values make 4 points, each scanned over 2
    // recordings.
    EXPECT_NE(r.out.find("Grid: 4 points x 2 recordings = 8 scans"), std::string::npos) << r.out;
    std::istringstream lines(r.out);
    std::string line;
    int rows = 0;
    while (std::getline(lines, line)) {
        // A row a point: its values after the chosen point's mark.
        if (line.size() > 1 && (line.compare(1, 16, "             0  ") == 0 ||
                                line.compare(1, 16, "           150  ") == 0)) {
            ++rows;
        }
    }
    // One row for each of the 4 points.
    EXPECT_EQ(rows, 4) << r.out;
    EXPECT_NE(r.out.find("Recommended (*): low-frequency "), std::string::npos) << r.out;

    // A plain scored run of both recordings also scores each held out.
    const ProgramResult scored = Scan({"--truth", m_csv, m_a, m_b});
    // A scored run of two recordings without --tune also prints the held-out scores.
    ASSERT_EQ(scored.exitStatus, 0) << scored.err;
    EXPECT_NE(scored.out.find("Held out, one recording at a time"), std::string::npos)
        << scored.out;
    EXPECT_NE(scored.out.find("  held-out F1: min "), std::string::npos) << scored.out;

    // Each is refused with status 2 before any scan, with nothing on stdout.
    const struct {
        std::vector<std::string> args;
        const char* error;
    } refused[] = {
        {{"--tune", "low-frequency=0,150", m_a}, "--tune needs --truth"},
        {{"--truth", m_csv, "--tune", "bogus=1", m_a}, "no parameter is named bogus"},
        {{"--truth", m_csv, "--tune", "threshold=50,60", m_a}, "threshold"},
        {{"--truth-label", "ref.wav=bark", m_a}, "--truth-label needs --truth"},
        {{"--truth-label", "=bark", "--truth", m_csv, m_a}, "expected REF=TEXT"},
    };
    for (const auto& c : refused) {
        const ProgramResult bad = Scan(c.args);
        EXPECT_EQ(bad.exitStatus, 2) << bad.out;
        EXPECT_NE(bad.err.find(c.error), std::string::npos) << bad.err;
        EXPECT_EQ(bad.out, "");
    }
}

// --tune --apply stores every value of the point chosen that changes, in one write,
// and leaves every other byte of the settings file as it was.
TEST_F(TuningProgram, TuneApplyWritesThePointsValuesOnly) {
    // Both AnalysisDigit 11 and Threshold 95 differ from what the grid can choose, so both must be
    // written.
    const std::string before =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\Pelmora\\Wave]\r\n"
        "\"TriggersCount\"=\"1\"\r\n\"AnalysisDigit\"=\"11\"\r\n\"Threshold\"=\"95\"\r\n"
        "\"Other\"=dword:0000002a\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\Pelmora\\Wave\\0]\r\n"
        "\"SamplesCount\"=\"1\"\r\n\"DeviceName\"=\"Nowhere\"\r\n\"Sample0\"=\"" +
        m_referencePath +
        "\"\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Unrelated]\r\n\"Blob\"=hex:01,02,03\r\n\r\n";
    const std::string reg = Write("registry.reg", before);
    const std::string labels = Write("a.labels.txt", "2.0\t2.3\tloud\n7.0\t7.3\tmid\n");
    const ProgramResult r =
        RunProgram({BRIMLOCK_SCAN_PATH, "--settings", "--registry", reg, "--truth", labels,
                    "--tune", "analysis-digit=12,13", "--apply", m_a});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    // "Applied: AnalysisDigit D, Threshold T written to REG": both change from 11 and 95.
    const std::size_t at = r.out.find("Applied: AnalysisDigit ");
    ASSERT_NE(at, std::string::npos) << r.out;
    int digit = 0;
    int threshold = 0;
    // Both numbers must parse from the one Applied line, so the two values are reported together.
    ASSERT_EQ(std::sscanf(r.out.c_str() + at, "Applied: AnalysisDigit %d, Threshold %d", &digit,
                          &threshold),
              2)
        << r.out;
    EXPECT_TRUE(digit == 12 || digit == 13) << digit;
    std::string expected = before;
    // 20 is the length of "AnalysisDigit"="11" with its quotes: 15 + 1 + 4.
    expected.replace(expected.find("\"AnalysisDigit\"=\"11\""), 20,
                     "\"AnalysisDigit\"=\"" + std::to_string(digit) + "\"");
    expected.replace(expected.find("\"Threshold\"=\"95\""), 16,
                     "\"Threshold\"=\"" + std::to_string(threshold) + "\"");
    // One comparison of the whole file: only the two values changed, every other byte is as
    // before.
    EXPECT_EQ(Slurp(reg), expected);
}

TEST_F(TuningProgram, PlotsAsPngAndSvg) {
    const std::string png = m_dir.File("tuning.png");
    // The upper-case .SVG extension must still choose SVG.
    const std::string svg = m_dir.File("tuning.SVG");
    ProgramResult r = Scan({"--threshold", "20", "--truth", m_csv, "--plot", png, m_a, m_b});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::string image = Slurp(png);
    // The PNG signature takes 8 bytes and the IHDR width and height sit at bytes 16 to 23, so at
    // least 24 are needed.
    ASSERT_GT(image.size(), 24u);
    // The fixed PNG signature.
    EXPECT_EQ(image.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(image.substr(16, 8), std::string("\0\0\x03\xe8\0\0\x02\xf8", 8));  // 1000 x 760
    EXPECT_NE(r.out.find("Plot written to " + png), std::string::npos);

    r = Scan({"--threshold", "20", "--truth", m_csv, "--plot", svg, m_a, m_b});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::string text = Slurp(svg);
    EXPECT_NE(text.find("<svg"), std::string::npos);
    // The SVG marks the recommended threshold.
    EXPECT_NE(text.find("recommended"), std::string::npos);
}

// --tune with --plot: the recommended point's chart with the grid's panel beneath it,
// as wide as the chart of one run and higher by the panel's rows.
TEST_F(TuningProgram, TunePlotsTheGridBeneathTheRecommendedPointsChart) {
    const std::string png = m_dir.File("grid.png");
    ProgramResult r = Scan({"--truth", m_csv, "--tune", "low-frequency=0,150", "--tune",
                            "analysis-digit=12,13", "--plot", png, m_a, m_b});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("Recommended (*): "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Plot written to " + png + "\n"), std::string::npos) << r.out;
    const std::string image = Slurp(png);
    ASSERT_GT(image.size(), 24u);
    EXPECT_EQ(image.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // Reads a big-endian 32-bit value, as PNG stores IHDR's width and height.
    const auto number = [&image](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(image[at + i]);
        return v;
    };
    // A default TuningPlotData has the size of a single run's chart.
    const TuningPlotData flat;
    EXPECT_EQ(number(16), static_cast<std::uint32_t>(flat.width));
    // The grid panel for 4 points adds its height below the chart; the width is unchanged.
    EXPECT_EQ(number(20), static_cast<std::uint32_t>(flat.height + GridPanelHeight(4)));

    // As SVG, every point is named on its bar, the recommended one marked.
    const std::string svg = m_dir.File("grid.svg");
    r = Scan({"--truth", m_csv, "--tune", "low-frequency=0,150", "--tune", "analysis-digit=12,13",
              "--plot", svg, "--json", m_a, m_b});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    // In JSON mode the plot's path is reported in the summary instead of a "Plot written" line.
    EXPECT_NE(r.out.find("\"plot\":\"" + svg + "\""), std::string::npos) << r.out;
    const std::string text = Slurp(svg);
    for (const char* point :
         {"low-frequency=0 analysis-digit=12", "low-frequency=0 analysis-digit=13",
          "low-frequency=150 analysis-digit=12", "low-frequency=150 analysis-digit=13"}) {
        EXPECT_NE(text.find(point), std::string::npos) << point;
    }
    // The recommended point's name is prefixed with "* ".
    EXPECT_NE(text.find("* low-frequency="), std::string::npos);
}

// What the sweep keeps is a few bytes a report: an hour scored and swept stays within
// the memory of an hour scanned.
TEST_F(TuningProgram, AnHourScoredAndSweptStaysUnderFiftyMegabytes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Peak resident size is only comparable without a sanitizer runtime.
    GTEST_SKIP() << "sanitizer runtimes change the memory footprint";
#endif
    // Written a second at a time, so this process stays small (the child's peak resident
    // size counts what it shares with us until it starts the program).
    const std::uint32_t seconds = 3600;
    const std::string hour = m_dir.File("hour.wav");
    {
        // The header is written with an empty data chunk and its sizes patched once the samples
        // are in.
        std::ofstream out(hour, std::ios::binary);
        const wavtest::Bytes header =
            wavtest::SimpleWav(wavtest::FormatBody(1, 1, kRate, 16), wavtest::Bytes{});
        out.write(reinterpret_cast<const char*>(header.data()),
                  static_cast<std::streamsize>(header.size()));
        std::mt19937 rng(5);
        std::vector<std::int16_t> second(kRate);
        for (std::uint32_t s = 0; s < seconds; ++s) {
            for (auto& v : second)
                v = static_cast<std::int16_t>(static_cast<int>(rng() % 8001) - 4000);
            const wavtest::Bytes bytes = wavtest::Pcm16(second);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
        // 3600 s * 8000 samples * 2 bytes = 57600000 data bytes.
        const std::uint32_t dataBytes = seconds * kRate * 2;
        // The RIFF size counts everything after its own 8-byte chunk header.
        const std::uint32_t riffBytes = static_cast<std::uint32_t>(header.size()) - 8 + dataBytes;
        // The RIFF size sits at byte 4; the data chunk's size is the header's last 4 bytes, since
        // the header ends with that chunk's header.
        out.seekp(4);
        out.write(reinterpret_cast<const char*>(&riffBytes), 4);
        out.seekp(static_cast<std::streamoff>(header.size()) - 4);
        out.write(reinterpret_cast<const char*>(&dataBytes), 4);
    }
    // Annotations at 600 s and 1800 s over pure noise.
    const std::string labels = Write("hour.labels.txt", "600\t601\tnone\n1800\t1801\tnone\n");
    const ProgramResult r = Scan({"--truth", labels, "--sweep", m_dir.File("hour.csv"), hour});
    // The run ends with status 1 here.
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_NE(r.out.find("1.0000  " + hour), std::string::npos) << r.out;  // one hour scored
    // 50 MiB is 51200 KiB.
    EXPECT_LT(r.peakRssKiB, 50 * 1024);
}

// Options parsed without running anything: each case must fail with an error starting with the
// text given.
TEST(TuningOptions, RefusedWhereTheyCannotApply) {
    const struct {
        std::vector<const char*> args;
        const char* error;
    } cases[] = {
        {{"--sweep", "s.csv", "r.wav"}, "--sweep needs --truth"},
        {{"--apply", "r.wav"}, "--apply needs --truth"},
        {{"--tolerance", "1", "r.wav"}, "--tolerance needs --truth"},
        {{"--truth", "t.txt", "--device", "Mic"},
         "--truth needs recordings: a live scan has no annotations"},
        {{"--truth", "t.txt", "--tolerance", "-1", "r.wav"},
         "--tolerance -1: expected seconds, 0 or more"},
        {{"--truth", "t.txt", "--plot", "p.gif", "r.wav"},
         "--plot p.gif: expected a file name ending in .png or .svg"},
        {{"--truth"}, "--truth needs a file"},
        {{"--truth", "t.txt", "--apply", "r.wav"}, "--apply needs --settings"},
    };
    for (const auto& c : cases) {
        // Every case starts from the program name and --reference, so only the tuning options
        // vary.
        std::vector<const char*> args{"brimlock-scan", "--reference", "ref.wav"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string error;
        EXPECT_FALSE(ParseScanOptions(static_cast<int>(args.size()), args.data(), &error));
        // rfind with position 0 only matches at the start, so this is a prefix check.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
    // --truth auto with a tolerance and a sweep parses, and the tuning options keep those values.
    std::vector<const char*> args{"brimlock-scan", "--reference", "ref.wav", "--truth", "auto",
                                  "--tolerance",   "0.25",        "--sweep", "s.csv",   "r.wav"};
    std::string error;
    const auto o = ParseScanOptions(static_cast<int>(args.size()), args.data(), &error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->tuning.truthPath, "auto");
    EXPECT_EQ(o->tuning.toleranceSeconds, 0.25);
    EXPECT_EQ(o->tuning.sweepPath, "s.csv");
}

}  // namespace
