// The outputs a scan gets from a record of choices: events as text or as JSON (each
// sink naming the recording by its own rule), the sinks in the order the session calls
// and finishes them, and a CSV file that cannot be started refusing the set.
#include "outputs/output_sinks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "outputs/json_sink.h"
#include "outputs/scan_output.h"
#include "outputs/text_sink.h"
#include "support/wav_builder.h"

namespace {

// What a stream got, read back from its start.
std::string Contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[256];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    return text;
}

DetectionEvent Event() {
    DetectionEvent e;
    e.reportCount = 3;
    e.positionSeconds = 2.5;
    e.peakSimilarity = 0.81;
    e.onsetLag = 19000;
    return e;
}

// Text names the recording only among several; JSON names every recording (so shards'
// lines can be put together) but no live device.
TEST(EventSinks, EachFormatNamesTheRecordingByItsOwnRule) {
    const struct {
        bool json;
        bool several;
        bool live;
        bool named;
    } cases[] = {
        {false, false, false, false}, {false, true, false, true}, {false, false, true, false},
        {true, false, false, true},   {true, true, false, true},  {true, false, true, false},
    };
    for (const auto& c : cases) {
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        CTextSink text(out);
        CJsonSink json(out);
        IScanSink& sink = c.json ? static_cast<IScanSink&>(json) : text;
        ScanSource source;
        source.name = "rec.wav";
        source.several = c.several;
        source.live = c.live;
        source.references = {{"ref.wav", 0.0}};
        sink.BeginSource(source);
        sink.OnEvent(Event());
        const std::string name = c.named ? "rec.wav" : "";
        const std::string line = c.json
                                     ? FormatEventJson(Event(), name, c.live, source.Rates(0), "")
                                     : FormatEventText(Event(), name, c.live, source.Rates(0), "");
        EXPECT_EQ(Contents(out), line + "\n") << c.json << c.several << c.live;
        std::fclose(out);
    }
}

// Records the sinks' order of calls.
class COrderSink : public IScanSink {
public:
    COrderSink(std::vector<std::string>* calls, std::string name)
        : m_calls(calls), m_name(std::move(name)) {}
    bool Finish(std::string*) override {
        m_calls->push_back(m_name);
        return true;
    }

private:
    std::vector<std::string>* m_calls;
    std::string m_name;
};

TEST(OutputSinks, MadeInOrderAndRefusedWhenTheCsvCannotStart) {
    wavtest::TempDir dir("brimlock-output-sinks-");
    const std::string ref =
        dir.Write("ref.wav", wavtest::Pcm16Wav(8000, 1, std::vector<std::int16_t>(800, 100)));
    CScanReferences references;
    std::string error;
    ASSERT_TRUE(references.Prepare({ref}, &error)) << error;
    const DetectorParameters p;
    std::vector<std::string> calls;
    COrderSink preview(&calls, "preview");
    COrderSink added(&calls, "added");

    const struct {
        bool events;
        bool csv;
        bool log;
        std::size_t sinks;  // with the preview and the added one
    } cases[] = {{false, false, false, 2}, {true, false, false, 3}, {true, true, true, 5}};
    for (const auto& c : cases) {
        std::FILE* out = std::tmpfile();
        OutputChoices choices;
        choices.events = c.events ? out : nullptr;
        if (c.csv) choices.csvPath = dir.Path() + "/reports.csv";
        if (c.log) choices.logPath = dir.Path() + "/det.log";
        COutputSinks outputs;
        ASSERT_TRUE(outputs.Open(choices, references, p, false, &preview, nullptr, &error))
            << error;
        outputs.Add(&added);
        ASSERT_EQ(outputs.Sinks().size(), c.sinks);
        EXPECT_EQ(outputs.LiveAudio(), nullptr);
        // The preview comes after the log, the added sink last.
        EXPECT_EQ(outputs.Sinks()[c.sinks - 2], &preview);
        EXPECT_EQ(outputs.Sinks()[c.sinks - 1], &added);
        calls.clear();
        for (IScanSink* sink : outputs.Sinks()) sink->Finish(&error);
        EXPECT_EQ(calls, (std::vector<std::string>{"preview", "added"}));
        std::fclose(out);
    }

    OutputChoices choices;
    choices.csvPath = dir.Path() + "/no such folder/reports.csv";
    COutputSinks outputs;
    error.clear();
    EXPECT_FALSE(outputs.Open(choices, references, p, false, nullptr, nullptr, &error));
    EXPECT_NE(error.find("no such folder/reports.csv: "), std::string::npos) << error;
}

}  // namespace
