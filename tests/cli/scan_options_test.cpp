/*
 * Tests the scan program's command-line parser and the option table it is built from. A helper
 * puts a program name in front of the arguments and passes them to ParseScanOptions. On refusal,
 * ParseScanOptions returns an empty optional and writes a one-line error. The cases cover
 * defaults, repeated --reference, value parsing and range errors, and the live, settings and
 * check-reference forms. They also cover the local ISO time parser, and check that the table's
 * rows, the generated help and the missing-value messages agree with one another.
 */
#include "cli/scan_options.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <vector>

#include "cli/scan_option_table.h"

namespace {

// The vector is taken by value, so the inserted first entry stays local to the call. args.data()
// stays valid while ParseScanOptions runs, and the count passed includes the inserted name.
std::optional<ScanOptions> Parse(std::vector<const char*> args, std::string* error) {
    // Mirrors a real argv, whose first entry is the program name rather than an option.
    args.insert(args.begin(), "brimlock-scan");
    return ParseScanOptions(static_cast<int>(args.size()), args.data(), error);
}

// With only a reference and one recording, every parameter takes its default. The reference shows
// up both as parameters.samplePath and as the single entry of References().
TEST(ScanOptions, DefaultsAreThoseOfTheWindow) {
    std::string error;
    const auto o = Parse({"--reference", "ref.wav", "rec.wav"}, &error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->parameters.sampleRate, 8000);
    EXPECT_EQ(o->parameters.analysisDigit, 12);
    EXPECT_EQ(o->parameters.lowFrequency, 75);
    EXPECT_EQ(o->parameters.lowPassFilterSize, 63);
    EXPECT_EQ(o->parameters.powerRecalcRate, 100);
    EXPECT_EQ(o->parameters.threshold, 65);
    EXPECT_EQ(o->parameters.samplesPerPixel, 1024);
    EXPECT_EQ(o->parameters.samplePath, "ref.wav");
    EXPECT_EQ(o->recordings, std::vector<std::string>{"rec.wav"});
    EXPECT_EQ(o->References(), std::vector<std::string>{"ref.wav"});
}

// --reference again adds a reference; the first stays the parameters' own.
TEST(ScanOptions, ReferenceGivenAgainAddsOne) {
    std::string error;
    const auto o =
        Parse({"--reference", "a.wav", "rec.wav", "--reference", "b.flac", "--reference", "a.wav"},
              &error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->parameters.samplePath, "a.wav");
    // References() keeps command-line order and duplicates: a.wav named twice appears twice. The
    // recording between the options is not taken as a reference.
    EXPECT_EQ(o->References(), (std::vector<std::string>{"a.wav", "b.flac", "a.wav"}));
    EXPECT_EQ(o->recordings, std::vector<std::string>{"rec.wav"});
}

// Every numeric parameter option with a value, plus the output options. --json takes no value, so
// "--log" right after it is read as the next option.
TEST(ScanOptions, ParametersAndOutputs) {
    std::string error;
    const auto o = Parse({"--sample-rate",
                          "16000",
                          "--analysis-digit",
                          "11",
                          "--low-frequency",
                          "0",
                          "--low-pass-filter-size",
                          "31",
                          "--power-recalc-rate",
                          "1",
                          "--threshold",
                          "80",
                          "--samples-per-pixel",
                          "256",
                          "--reference",
                          "r.wav",
                          "--csv",
                          "out.csv",
                          "--json",
                          "--log",
                          "det.log",
                          "--start",
                          "2026-03-04T09:07:02.045",
                          "a.wav",
                          "--",
                          "-b.wav"},
                         &error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->parameters.sampleRate, 16000);
    EXPECT_EQ(o->parameters.analysisDigit, 11);
    EXPECT_EQ(o->parameters.lowFrequency, 0);
    EXPECT_EQ(o->parameters.lowPassFilterSize, 31);
    EXPECT_EQ(o->parameters.powerRecalcRate, 1);
    EXPECT_EQ(o->parameters.threshold, 80);
    EXPECT_EQ(o->parameters.samplesPerPixel, 256);
    EXPECT_TRUE(o->outputs.json);
    EXPECT_EQ(o->outputs.csvPath, "out.csv");
    EXPECT_EQ(o->outputs.logPath, "det.log");
    ASSERT_TRUE(o->startMs);
    // The .045 fraction of --start survives as 45 in startMs % 1000, so --start keeps
    // milliseconds.
    EXPECT_EQ(*o->startMs % 1000, 45);
    // After "--", "-b.wav" is taken as a recording, not as an unknown option.
    EXPECT_EQ(o->recordings, (std::vector<std::string>{"a.wav", "-b.wav"}));
    // Given tracks which parameters were named on the command line: Threshold was, DeviceName was
    // not.
    EXPECT_TRUE(o->Given(ParameterId::Threshold));
    EXPECT_FALSE(o->Given(ParameterId::DeviceName));
}

// One refused command line and a part its error must contain.
struct BadCase {
    std::vector<const char*> args;
    const char* message;  // expected part of the one-line error
};

TEST(ScanOptions, RefusesBadCommandLines) {
    // Messages are matched by substring, so each case names only a telling part. "65%" fails
    // although it starts with digits, and 99999999999 does not fit an int. 2024-02-30 and
    // 2023-02-29 are not calendar dates. In K/N, K must lie below N and N above 0. --jobs takes 1
    // to 256, and --device may not be combined with recordings or --files-from.
    const BadCase cases[] = {
        {{"--reference", "r.wav", "--threshold", "abc", "x.wav"},
         "--threshold abc: Please enter an integer."},
        {{"--reference", "r.wav", "--threshold", "65%", "x.wav"}, "Please enter an integer."},
        {{"--reference", "r.wav", "--sample-rate", "99999999999", "x.wav"},
         "Please enter an integer."},
        {{"--reference", "r.wav", "--sample-rate"}, "--sample-rate needs a value"},
        {{"--reference", "r.wav", "--samples-per-pixel", "0", "x.wav"},
         "--samples-per-pixel must be at least 1"},
        {{"x.wav"}, "--reference is required"},
        {{"--reference", "r.wav"}, "no recording given"},
        {{"--reference", "r.wav", "--device", "Mic", "x.wav"}, "not both"},
        {{"--reference", "r.wav", "--frobnicate", "x.wav"}, "unknown option --frobnicate"},
        {{"--reference", "r.wav", "--start", "yesterday", "x.wav"}, "--start yesterday"},
        {{"--reference", "r.wav", "--start", "2024-02-30T10:00:00", "x.wav"}, "--start 2024-02-30"},
        {{"--reference", "r.wav", "--shard", "3/3", "x.wav"}, "--shard 3/3: expected K/N"},
        {{"--reference", "r.wav", "--shard", "-1/3", "x.wav"}, "--shard -1/3"},
        {{"--reference", "r.wav", "--shard", "1/0", "x.wav"}, "--shard 1/0"},
        {{"--reference", "r.wav", "--shard", "1", "x.wav"}, "--shard 1:"},
        {{"--reference", "r.wav", "--shard-count", "0", "x.wav"}, "--shard-count 0"},
        {{"--reference", "r.wav", "--jobs", "0", "x.wav"}, "--jobs 0: expected 1 to 256"},
        {{"--reference", "r.wav", "--jobs", "257", "x.wav"}, "--jobs 257: expected 1 to 256"},
        {{"--reference", "r.wav", "--jobs", "two", "x.wav"}, "--jobs two: expected 1 to 256"},
        {{"--reference", "r.wav", "--clip-margin", "-1", "x.wav"}, "--clip-margin -1: expected"},
        {{"--reference", "r.wav", "--clip-margin", "nan", "x.wav"}, "--clip-margin nan"},
        {{"--reference", "r.wav", "--clips", "", "x.wav"}, "--clips needs a folder"},
        {{"--reference", "r.wav", "--device", "Mic", "--files-from", "l.txt"}, "not both"},
        {{"--reference", "r.wav", "--start", "2023-02-29T10:00:00", "x.wav"}, "--start 2023-02-29"},
        {{"--reference", "r.wav", "--size", "0x10", "--png", "p.png", "x.wav"}, "--size 0x10"},
        {{"--reference", "r.wav", "--device", "Mic", "--duration", "-1"}, "--duration -1"},
        {{"--reference", "r.wav", "--device", "Mic", "--duration", "inf"}, "--duration inf"},
        {{"--reference", "r.wav", "--device", "Mic", "--duration", "1e17"}, "--duration 1e17"},
        {{"--reference", "r.wav", "--reference", "s.wav", "--truth", "t.txt", "--tune",
          "analysis-digit=twelve", "x.wav"},
         "--tune analysis-digit=twelve"},
        {{"--reference", "r.wav", "--reconnect", "x.wav"}, "--reconnect goes with a live scan"},
        {{"--reference", "r.wav", "--manifest", "a.jsonl", "--resume", "b.jsonl", "x.wav"},
         "--resume b.jsonl: --manifest and --resume name one file, a.jsonl already"},
        {{"--reference", "r.wav", "--device", "Mic", "--manifest", "m.jsonl"},
         "--manifest goes with recordings, not --device"},
        {{"--reference", "r.wav", "--device", "Mic", "--resume", "m.jsonl"},
         "--resume goes with recordings, not --device"},
    };
    // Each case is checked both for refusal and for its message. The message goes with the first
    // check, so a case that parses anyway can still be told apart.
    for (const BadCase& c : cases) {
        std::string error;
        EXPECT_FALSE(Parse(c.args, &error)) << c.message;
        EXPECT_NE(error.find(c.message), std::string::npos) << "got: " << error;
    }
}

// Command lines that need no reference or no recordings: a device listing, a live scan, and
// settings taken from the store.
TEST(ScanOptions, LiveAndSettingsForms) {
    std::string error;
    auto o = Parse({"--list-devices"}, &error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->listDevices);

    // A live scan names a --device in place of recordings. --duration parses as a fractional
    // number of seconds.
    o = Parse({"--reference", "r.wav", "--device", "Brimlock Mic", "--duration", "2.5"}, &error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->parameters.deviceName, "Brimlock Mic");
    EXPECT_DOUBLE_EQ(o->durationSeconds, 2.5);

    // The reference and the device may come from the store.
    o = Parse({"--settings", "--registry", "x.reg"}, &error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->settings);
    EXPECT_EQ(o->registryPath, "x.reg");
    // A reference left to the settings store is not marked as given.
    EXPECT_FALSE(o->Given(ParameterId::SamplePath));

    // --size WxH is split at the 'x': 500x200 gives pngWidth 500 and pngHeight 200.
    o = Parse({"--settings", "--png", "p.png", "--size", "500x200", "rec.wav"}, &error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->pngWidth, 500);
    EXPECT_EQ(o->pngHeight, 200);
}

// Either 'T' or a space may separate date and time, and a fractional second is optional. A date
// alone, a dot with no digits, and a trailing zone letter are refused.
TEST(ScanOptions, LocalIsoTimeRoundTrips) {
    const auto a = ParseLocalIsoTime("2026-03-04T09:07:02");
    const auto b = ParseLocalIsoTime("2026-03-04 09:07:02.5");
    ASSERT_TRUE(a && b);
    // Only the difference between the two results is checked, so the test does not rest on the
    // machine's time zone: .5 s is 500 ms later.
    EXPECT_EQ(*b - *a, 500);
    EXPECT_FALSE(ParseLocalIsoTime("2026-03-04"));
    EXPECT_FALSE(ParseLocalIsoTime("2026-03-04T09:07:02."));
    EXPECT_FALSE(ParseLocalIsoTime("2026-03-04T09:07:02Z"));
}

// --help is made from the rows: every row has its line (and its second form's), and
// every option line of the help is a row's.
TEST(ScanOptionTable, HelpListsEveryRowAndNothingElse) {
    // The help text is built from the table, so it is checked against every row.
    const std::string help = ScanUsage();
    std::set<std::string> names;
    for (const ScanOptionRow& row : ScanOptionTable()) {
        // A row's line starts with a newline and two spaces, then its name and, if it takes one,
        // its value name.
        std::string head = std::string("\n  ") + row.name;
        if (row.valueName != nullptr) head += std::string(" ") + row.valueName;
        // Padded to the help column, or alone on its line when too long.
        EXPECT_TRUE(help.find(head + " ") != std::string::npos ||
                    help.find(head + "\n") != std::string::npos)
            << head;
        // A row with a second value form must also have a line of its own for that form.
        if (row.otherValueName != nullptr) {
            EXPECT_NE(help.find(std::string("\n  ") + row.name + " " + row.otherValueName + " "),
                      std::string::npos)
                << row.name;
        }
        // The collected names are used below to tie each help line back to a row.
        names.insert(row.name);
    }
    std::istringstream lines(help);
    std::string line;
    int optionLines = 0;
    while (std::getline(lines, line)) {
        // Only lines starting with two spaces and a dash count as option lines.
        if (line.rfind("  -", 0) != 0) continue;
        ++optionLines;
        // The name runs up to the next space. On a line with no space, find gives npos, and npos -
        // 2 wraps to a length that makes substr take the rest of the line.
        const std::string name = line.substr(2, line.find(' ', 2) - 2);
        EXPECT_EQ(names.count(name), 1u) << line;
    }
    // At least, not exactly, as many lines as rows: rows with a second form add a line.
    EXPECT_GE(optionLines, static_cast<int>(ScanOptionTable().size()));
}

// Every option that takes a value says what it needs when the value is missing (and,
// where an empty value is no value, when it is empty).
TEST(ScanOptionTable, AMissingValueIsNamed) {
    // Switches without a value have no missing-value message and are skipped.
    for (const ScanOptionRow& row : ScanOptionTable()) {
        if (row.valueName == nullptr) continue;
        // Each missing value yields the message "<name> needs <needs>", built from the row itself.
        const std::string expected = std::string(row.name) + " needs " + row.needs;
        EXPECT_FALSE(row.needs.empty()) << row.name;
        std::string error;
        // The option goes last, so nothing follows it. The error must equal the expected text
        // exactly, not merely contain it.
        EXPECT_FALSE(Parse({"--reference", "r.wav", "x.wav", row.name}, &error)) << row.name;
        EXPECT_EQ(error, expected);
        if (row.emptyIsMissing) {
            error.clear();
            // For rows whose empty value counts as missing, an empty string gives the same
            // message.
            EXPECT_FALSE(Parse({"--reference", "r.wav", row.name, "", "x.wav"}, &error));
            EXPECT_EQ(error, expected);
        }
    }
}

TEST(ScanOptionTable, NamesAreUniqueAndEveryRowIsComplete) {
    std::set<std::string> seen;
    for (const ScanOptionRow& row : ScanOptionTable()) {
        ASSERT_NE(row.name, nullptr);
        EXPECT_EQ(row.name[0], '-') << row.name;
        // insert returns false in .second for a name already seen. Aliases go into the same set,
        // so an alias may not repeat any name.
        EXPECT_TRUE(seen.insert(row.name).second) << row.name;
        if (row.alias != nullptr) {
            EXPECT_TRUE(seen.insert(row.alias).second) << row.alias;
            // FindScanOption returns a pointer into the table itself, so the row is compared by
            // address.
            EXPECT_EQ(FindScanOption(row.alias), &row);
        }
        EXPECT_NE(row.help, nullptr) << row.name;
        EXPECT_NE(row.apply, nullptr) << row.name;
        EXPECT_EQ(FindScanOption(row.name), &row);
    }
    // Names not in the table give nullptr.
    EXPECT_EQ(FindScanOption("--frobnicate"), nullptr);
    EXPECT_EQ(FindScanOption("--"), nullptr);  // the end of the options is no option
}

// Options without a value, and the forms of those with one that parse.
TEST(ScanOptions, SwitchesAndValueForms) {
    std::string error;
    // The short -h form sets help alone, with no reference or recordings.
    auto o = Parse({"-h"}, &error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->help);

    // "-" is a recording here, not an option. --shard is given twice, 1/3 and then auto, and
    // shardAuto ends up set. --clip-margin accepts 0.
    o = Parse(
        {"--reference", "r.wav", "-", "a.wav", "--channel", "mix", "--jobs", "256", "--clip-margin",
         "0", "--clips", "c", "--shard", "1/3", "--shard", "auto", "--shard-count", "4"},
        &error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->recordings, (std::vector<std::string>{"-", "a.wav"}));
    EXPECT_EQ(o->jobs, 256u);
    EXPECT_EQ(o->outputs.clipMarginSeconds, 0.0);
    EXPECT_EQ(o->outputs.clipsFolder, "c");
    EXPECT_TRUE(o->shardAuto);
    EXPECT_EQ(o->shardCount, 4u);

    // --resume is --manifest that also skips what the file holds; naming it twice is one.
    const struct {
        std::vector<const char*> args;
        bool resume;
        bool batch;
    } manifestForms[] = {
        {{"--reference", "r.wav", "x.wav"}, false, false},
        {{"--reference", "r.wav", "--manifest", "m.jsonl", "x.wav"}, false, true},
        {{"--reference", "r.wav", "--resume", "m.jsonl", "x.wav"}, true, true},
        {{"--reference", "r.wav", "--manifest", "m.jsonl", "--resume", "m.jsonl", "x.wav"},
         true,
         true},
        {{"--reference", "r.wav", "--shard", "0/2", "x.wav"}, false, true},
    };
    for (const auto& form : manifestForms) {
        o = Parse(form.args, &error);
        ASSERT_TRUE(o) << error;
        // The manifest path is expected only for batch runs without a shard. In the 0/2 shard
        // case, BatchRun is true while manifestPath stays empty.
        EXPECT_EQ(o->manifestPath, form.batch && !o->shard ? "m.jsonl" : "");
        EXPECT_EQ(o->resume, form.resume);
        // In these five forms, BatchRun holds when a manifest, a resume file or a shard is given.
        EXPECT_EQ(o->BatchRun(), form.batch);
    }

    // --check-reference needs no --reference: r.wav, the reference to check, is taken as a
    // recording.
    o = Parse({"--check-reference", "--background", "noise.wav", "--json", "r.wav"}, &error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->checkReference);
    EXPECT_EQ(o->background, "noise.wav");
    EXPECT_TRUE(o->outputs.json);
    EXPECT_EQ(o->recordings, std::vector<std::string>{"r.wav"});
}

}  // namespace
