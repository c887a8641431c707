// The table of annotation formats: every format is told from the others by its own
// first line, --truth auto looks for exactly the files the table names, and the help
// and the messages that list the formats are built from its rows.
#include "annotations/annotation_formats.h"

#include <gtest/gtest.h>

#include <map>

#include "annotations/annotation_set.h"
#include "annotations/truth_table.h"
#include "support/wav_builder.h"

namespace {

// A small file of each format, by the format's name; a new row needs one here.
const std::map<std::string, std::string> kSamples = {
    {"Audacity labels", "1.5\t2.5\tcall\n"},
    {"Raven selection table",
     "Selection\tView\tBegin Time (s)\tEnd Time (s)\n1\tWaveform 1\t1.5\t2.5\n"
     "1\tSpectrogram 1\t1.5\t2.5\n"},
    {"CSV", "file,start,end\nrec.wav,1.5,2.5\n"},
};

class AnnotationFormatTable : public testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = m_dir.File(name);
        EXPECT_TRUE(wavtest::WriteFile(path, wavtest::Bytes(text.begin(), text.end())));
        return path;
    }

    wavtest::TempDir m_dir{"brimlock-formats-"};
};

// Sniffing takes the first row that claims the first line, and the one row that claims
// nothing takes the rest; so each sample must be claimed by no row before its own, and
// be read as its own format.
TEST_F(AnnotationFormatTable, EveryRowRecognisesItsOwnSampleFirst) {
    const auto formats = AnnotationFormats();
    std::size_t unclaimedTakers = 0;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        const AnnotationFormat& format = formats[i];
        if (format.claims == nullptr) ++unclaimedTakers;
        const auto sample = kSamples.find(format.name);
        ASSERT_NE(sample, kSamples.end()) << "no sample of " << format.name;
        const std::string path = Write("sample" + std::to_string(i) + ".txt", sample->second);

        std::vector<AnnotationLine> lines;
        std::string error;
        ASSERT_TRUE(ReadAnnotationLines(path, &lines, &error)) << error;
        if (format.claims != nullptr) {
            EXPECT_TRUE(format.claims(lines.front())) << format.name;
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (formats[j].claims == nullptr) continue;
            EXPECT_FALSE(formats[j].claims(lines.front()))
                << formats[j].name << " claims a sample of " << format.name;
        }
        EXPECT_EQ(&SniffAnnotationFormat(lines), &format) << format.name;

        CTruthTable table;
        ASSERT_TRUE(table.Load(path, &error)) << error;
        EXPECT_EQ(&table.Format(), &format) << format.name;
        ASSERT_EQ(table.Rows().size(), 1u) << format.name;
        EXPECT_EQ(table.Rows()[0].start, 1.5) << format.name;
        EXPECT_EQ(table.Rows()[0].end, 2.5) << format.name;
    }
    EXPECT_EQ(unclaimedTakers, 1u);
    EXPECT_EQ(SniffAnnotationFormat({}).claims, nullptr);  // an empty file: no header to claim
}

// --truth auto looks beside the recording for each row's file and for nothing else.
TEST_F(AnnotationFormatTable, AutoLooksForEachRowsFileBesideTheRecording) {
    std::vector<std::string> lookedFor;
    for (const AnnotationFormat& format : AnnotationFormats()) {
        if (format.besideSuffix == nullptr) continue;
        const std::string stem = "rec" + std::to_string(lookedFor.size());
        lookedFor.push_back(m_dir.File("none") + format.besideSuffix);
        Write(stem + format.besideSuffix, kSamples.at(format.name));
        const std::string recording = m_dir.File(stem + ".wav");
        CAnnotationSet set;
        std::string error;
        ASSERT_TRUE(set.Load("auto", {recording}, &error)) << format.name << ": " << error;
        ASSERT_EQ(set.For(recording).size(), 1u) << format.name;
        EXPECT_EQ(set.For(recording)[0].start, 1.5) << format.name;
    }
    ASSERT_EQ(lookedFor.size(), 2u);
    const std::string recording = m_dir.File("none.wav");
    CAnnotationSet set;
    std::string error;
    EXPECT_FALSE(set.Load("auto", {recording}, &error));
    EXPECT_EQ(error, recording + ": --truth auto needs exactly one of " + lookedFor[0] + " and " +
                         lookedFor[1] + " (neither exists)");
    Write("none.csv", kSamples.at("CSV"));  // a format without a file beside is not looked for
    EXPECT_FALSE(set.Load("auto", {recording}, &error));
    EXPECT_NE(error.find("(neither exists)"), std::string::npos) << error;
}

TEST_F(AnnotationFormatTable, HelpAndMessagesListTheRows) {
    const std::string help = AnnotationFormatsHelp();
    EXPECT_EQ(help,
              "Audacity labels (start<TAB>end<TAB>label), a Raven selection table, or CSV with "
              "a file,start,end[,label] header; rows that name files (CSV, Raven Begin File) are "
              "tied to the recordings of that file name. auto: X.txt or "
              "X.Table.1.selections.txt beside each recording X.wav.");
    for (const AnnotationFormat& format : AnnotationFormats()) {
        EXPECT_NE(help.find(format.help), std::string::npos) << format.name;
        if (format.besideSuffix != nullptr) {
            EXPECT_NE(help.find(std::string("X") + format.besideSuffix + " "), std::string::npos)
                << format.name;
        }
        EXPECT_NE(AnnotationFormatShapes().find(format.shape), std::string::npos) << format.name;
    }

    // A file whose first line fits no format is told what each format looks like.
    const std::string path = Write("odd.txt", "onset\toffset\n");
    CTruthTable table;
    std::string error;
    EXPECT_FALSE(table.Load(path, &error));
    EXPECT_EQ(error, path +
                         ": line 1: start 'onset' is not a time in seconds (annotations are "
                         "Audacity labels, start<TAB>end<TAB>label; a Raven selection table with "
                         "Begin Time (s) and End Time (s); or CSV with a file,start,end header)");

    // The format's name in messages, for a file that names no recording.
    const std::string labels = Write("l.txt", kSamples.at("Audacity labels"));
    CAnnotationSet set;
    EXPECT_FALSE(set.Load(labels, {"a.wav", "b.wav"}, &error));
    EXPECT_EQ(error, labels +
                         ": Audacity labels name no recording, so they apply to one recording "
                         "only, and 2 were given (use CSV with a file column, a Raven table with "
                         "Begin File, or --truth auto)");
}

TEST(AnnotationLists, ListOfJoinsTheLastItemApart) {
    const struct {
        std::vector<std::string> items;
        const char* expected;
    } cases[] = {
        {{}, ""},
        {{"a"}, "a"},
        {{"a", "b"}, "a or b"},
        {{"a", "b", "c"}, "a, b or c"},
    };
    for (const auto& c : cases) EXPECT_EQ(ListOf(c.items, ", ", " or "), c.expected);
    EXPECT_EQ(ListOf({"a", "b", "c"}, "; ", "; or "), "a; b; or c");
}

}  // namespace
