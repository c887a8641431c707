// The tuning sink driven as a scan drives it, with two references: each scored against
// the annotations labelled for it, a reference without any reported as unscored, and
// one reference scored against every annotation as before.
#include "tuning/tuning_sink.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "scoring/threshold_sweep.h"
#include "support/wav_builder.h"
#include "tuning/reference_labels.h"

namespace {

constexpr int kRunThreshold = 50;

// The value of "key": after `from` in a JSON text, as written.
std::string JsonField(const std::string& json, const std::string& key, std::size_t from = 0) {
    const std::size_t at = json.find("\"" + key + "\":", from);
    if (at == std::string::npos) return "<missing " + key + ">";
    const std::size_t begin = at + key.size() + 3;
    return json.substr(begin, json.find_first_of(",}", begin) - begin);
}

// What a scan of one recording of ten one-second reports hands the sink: per reference
// its maxima (0.1, with 0.9 at the reports listed), its reports, and the events a run
// at kRunThreshold folds from them.
struct Feed {
    std::vector<std::string> references;
    std::vector<std::vector<int>> strong;  // per reference: reports of similarity 0.9
};

std::string ScanInto(const Feed& feed,
                     const std::vector<std::pair<std::string, std::string>>& labels,
                     const std::string& truth, std::string* error) {
    TuningOptions options;
    options.truthPath = truth;
    options.truthLabels = labels;
    DetectorParameters p;
    p.samplesPerPixel = 8000;
    p.sampleRate = 8000;
    p.threshold = kRunThreshold;
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    auto sink = CTuningSink::Create(options, {"field/rec.wav"}, p, true, out, error);
    EXPECT_TRUE(sink) << *error;
    ScanSource source;
    source.name = "field/rec.wav";
    source.parameters = p;
    source.expectedSeconds = 10.0;
    for (const std::string& r : feed.references) source.references.push_back({r, 0.0});
    sink->BeginSource(source);
    std::vector<DetectionEvent> events;
    for (std::size_t ref = 0; ref < feed.references.size(); ++ref) {
        TuningRecording r;
        r.lagsPerReport = p.samplesPerPixel;
        r.sampleRate = p.sampleRate;
        r.maxima.assign(10, 0.1);
        for (const int k : feed.strong[ref]) r.maxima[static_cast<std::size_t>(k)] = 0.9;
        for (std::uint64_t i = 0; i < r.maxima.size(); ++i) {
            ScanReport report;
            report.reference = ref;
            report.index = i;
            report.report.maxSimilarity = r.maxima[i];
            sink->OnReport(report);
        }
        for (DetectionEvent e : EventsAtThreshold(r, kRunThreshold)) {
            e.reference = ref;
            sink->OnEvent(e);
        }
    }
    sink->EndSource(10.0);
    const bool finished = sink->Finish(error);
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return finished ? text : "";
}

class TuningSinkReferences : public testing::Test {
protected:
    // Barks annotated at reports 1 and 5, a chirp at report 3.
    void SetUp() override {
        const std::string csv =
            "file,start,end,label\nrec.wav,1.9,2.1,bark\nrec.wav,3.9,4.1,chirp\n"
            "rec.wav,5.9,6.1,bark\n";
        m_truth = m_dir.Write("truth.csv", wavtest::Bytes(csv.begin(), csv.end()));
    }
    wavtest::TempDir m_dir{"brimlock-tuning-sink-"};
    std::string m_truth;
};

TEST_F(TuningSinkReferences, EachReferenceScoresAgainstItsOwnLabels) {
    // The chirp reference also fires on the first bark: a false positive for it, which
    // scoring every annotation would have counted as a hit.
    const Feed two{{"sounds/bark.wav", "sounds/chirp.wav"}, {{1, 5}, {1, 3}}};
    const struct {
        const char* what;
        Feed feed;
        std::vector<std::pair<std::string, std::string>> labels;
        // Per scored entry: its name in the table and TP, FP, FN.
        std::vector<std::tuple<std::string, int, int, int>> rows;
        std::string unscored;  // the reference reported unscored, if any
    } cases[] = {
        {"labels from the file stems",
         two,
         {},
         {{"field/rec.wav (sounds/bark.wav)", 2, 0, 0},
          {"field/rec.wav (sounds/chirp.wav)", 1, 1, 0}},
         ""},
        {"a label given by file name",
         two,
         {{"chirp.wav", "bark"}},
         {{"field/rec.wav (sounds/bark.wav)", 2, 0, 0},
          {"field/rec.wav (sounds/chirp.wav)", 1, 1, 1}},
         ""},
        {"a label nothing has",
         two,
         {{"sounds/chirp.wav", "whistle"}},
         {{"field/rec.wav (sounds/bark.wav)", 2, 0, 0}},
         "sounds/chirp.wav"},
        {"one reference: every annotation",
         Feed{{"sounds/bark.wav"}, {{1, 5}}},
         {},
         {{"field/rec.wav", 2, 0, 1}},
         ""},
    };
    for (const auto& c : cases) {
        std::string error;
        const std::string json = ScanInto(c.feed, c.labels, m_truth, &error);
        ASSERT_FALSE(json.empty()) << c.what << ": " << error;
        std::size_t at = json.find("\"recordings\":[");
        int tp = 0, fp = 0, fn = 0;
        for (const auto& [name, t, f, n] : c.rows) {
            at = json.find("{\"file\":\"" + name + "\"", at);
            ASSERT_NE(at, std::string::npos) << c.what << ": " << name << "\n" << json;
            EXPECT_EQ(JsonField(json, "true_positives", at), std::to_string(t)) << c.what;
            EXPECT_EQ(JsonField(json, "false_positives", at), std::to_string(f)) << c.what;
            EXPECT_EQ(JsonField(json, "false_negatives", at), std::to_string(n)) << c.what;
            tp += t, fp += f, fn += n;
        }
        const std::size_t total = json.find("\"total\":");
        EXPECT_EQ(JsonField(json, "true_positives", total), std::to_string(tp)) << c.what;
        EXPECT_EQ(JsonField(json, "false_positives", total), std::to_string(fp)) << c.what;
        EXPECT_EQ(JsonField(json, "false_negatives", total), std::to_string(fn)) << c.what;
        // The audio counts once, however many references scored it.
        EXPECT_EQ(JsonField(json, "hours", total), "0.002778") << c.what;
        if (c.unscored.empty()) {
            EXPECT_EQ(json.find("unscored_references"), std::string::npos) << c.what;
        } else {
            const std::size_t u = json.find("\"unscored_references\":[{\"reference\":\"" +
                                            c.unscored + "\",\"label\":\"whistle\"");
            ASSERT_NE(u, std::string::npos) << c.what << "\n" << json;
            EXPECT_EQ(JsonField(json, "events", u), "2") << c.what;
        }
    }
}

TEST_F(TuningSinkReferences, AReferenceLabelNamingNoReferenceFailsTheFinish) {
    std::string error;
    EXPECT_EQ(ScanInto(Feed{{"bark.wav", "chirp.wav"}, {{1}, {3}}}, {{"owl.wav", "owl"}}, m_truth,
                       &error),
              "");
    EXPECT_EQ(error,
              "--truth-label owl.wav=owl: owl.wav is no reference of this scan (bark.wav, "
              "chirp.wav)");
}

TEST(ReferenceLabels, FromFileStemsOrAsGiven) {
    using Labels = std::vector<std::pair<std::string, std::string>>;
    const struct {
        std::vector<std::string> references;
        Labels given;
        std::vector<std::optional<std::string>> labels;  // empty: refused
        std::string error;
    } cases[] = {
        {{"a/bark.wav"}, {}, {std::nullopt}, ""},
        {{"a/bark.wav"}, {{"bark.wav", "dog"}}, {"dog"}, ""},
        {{"a/bark.take2.flac", "b\\.hidden", "noext"}, {}, {"bark.take2", ".hidden", "noext"}, ""},
        {{"a/bark.wav", "b/bark.wav"}, {{"b/bark.wav", "b"}}, {"bark", "b"}, ""},
        {{"a/x.wav", "b/y.wav"},
         {{"y.wav", "z"}, {"b/y.wav", "w"}},
         {},
         "--truth-label b/y.wav=w: b/y.wav is given a label twice"},
        {{"a/x.wav", "b/y.wav"},
         {{"x.wav", ""}},
         {},
         "--truth-label x.wav=: the label text is empty"},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto labels = ReferenceLabels(c.references, c.given, &error);
        EXPECT_EQ(labels.has_value(), c.error.empty()) << c.references[0];
        if (labels) {
            EXPECT_EQ(*labels, c.labels) << c.references[0];
        }
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
