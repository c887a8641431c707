// Annotation files: the three formats, how rows are tied to recordings, and that a
// malformed file is refused whole with its file, line and cause.
#include "annotations/truth_table.h"

#include <gtest/gtest.h>

#include "annotations/annotation_set.h"
#include "support/wav_builder.h"

namespace {

// Write copies text byte for byte into a file in the fixture's temporary folder and returns its
// full path; a failed write is recorded as a test failure, but the path is still returned.
class TruthTable : public testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = m_dir.File(name);
        EXPECT_TRUE(wavtest::WriteFile(path, wavtest::Bytes(text.begin(), text.end())));
        return path;
    }

    wavtest::TempDir m_dir{"brimlock-truth-"};
};

TEST_F(TruthTable, AudacityLabelsWithPointAndSpectralLabels) {
    // A UTF-8 mark, CR LF ends, a spectral line right after its label, a blank line and a label
    // with a tab: only three rows result.
    const std::string path = Write("a.txt",
                                   "\xEF\xBB\xBF"
                                   "1.5\t2.25\tbird call\r\n"
                                   "\\\t200.0\t4000.0\r\n"
                                   "7\t7\t\r\n"
                                   "\r\n"
                                   "10.125\t11\ttab\tin label\n");
    CTruthTable table;
    std::string error;
    ASSERT_TRUE(table.Load(path, &error)) << error;
    EXPECT_STREQ(table.Format().name, "Audacity labels");
    EXPECT_FALSE(table.NamesFiles());
    ASSERT_EQ(table.Rows().size(), 3u);
    EXPECT_EQ(table.Rows()[0].start, 1.5);
    EXPECT_EQ(table.Rows()[0].end, 2.25);
    EXPECT_EQ(table.Rows()[0].label, "bird call");
    EXPECT_EQ(table.Rows()[1].start, 7.0);  // a point label
    EXPECT_EQ(table.Rows()[1].end, 7.0);
    // Only the first two tabs split fields; the rest of the line, tab included, is the label.
    EXPECT_EQ(table.Rows()[2].label, "tab\tin label");
    // Line numbers count every physical line, spectral and blank ones too: bird call is 1,
    // spectral 2, point 3, blank 4, this label 5.
    EXPECT_EQ(table.Rows()[2].line, 5u);

    // The same table is reused: an empty file loads with no rows, replacing the three above.
    ASSERT_TRUE(table.Load(Write("empty.txt", ""), &error)) << error;
    EXPECT_TRUE(table.Rows().empty());
}

// Raven writes each selection once per view; a Begin File column ties it to a
// recording and File Offset (s) gives its start within that file.
TEST_F(TruthTable, RavenTableWithTwoViewsAndBeginFile) {
    // Each selection appears once per view; the two views collapse into one row per selection
    // number.
    const std::string path =
        Write("r.txt",
              "Selection\tView\tChannel\tBegin Time (s)\tEnd Time (s)\tLow Freq (Hz)\tBegin "
              "File\tFile Offset (s)\n"
              "1\tWaveform 1\t1\t2.5\t3.0\t0\ta.wav\t2.5\n"
              "1\tSpectrogram 1\t1\t2.5\t3.0\t0\ta.wav\t2.5\n"
              "2\tWaveform 1\t1\t62.0\t62.75\t0\tb.wav\t2.0\n"
              "2\tSpectrogram 1\t1\t62.0\t62.75\t0\tb.wav\t2.0\n");
    CTruthTable table;
    std::string error;
    ASSERT_TRUE(table.Load(path, &error)) << error;
    EXPECT_STREQ(table.Format().name, "Raven selection table");
    EXPECT_TRUE(table.NamesFiles());
    ASSERT_EQ(table.Rows().size(), 2u);
    EXPECT_EQ(table.Rows()[0].file, "a.wav");
    EXPECT_EQ(table.Rows()[0].start, 2.5);
    EXPECT_EQ(table.Rows()[0].end, 3.0);
    EXPECT_EQ(table.Rows()[1].file, "b.wav");
    // Start comes from File Offset (s), not Begin Time: selection 2 begins at 62.0 in the table
    // but at 2.0 in b.wav, and end keeps the length, 2.0 + (62.75 - 62.0) = 2.75.
    EXPECT_EQ(table.Rows()[1].start, 2.0);
    EXPECT_EQ(table.Rows()[1].end, 2.75);
}

TEST_F(TruthTable, CsvWithQuotedFieldsAnyOrderAndExtraColumns) {
    // Header names match in any case and order, the note column is ignored, a quoted field keeps
    // its comma and doubled quotes become one.
    const std::string path = Write("t.csv",
                                   "End,note,FILE,start,label\n"
                                   "2.5,x,\"dir/rec, one.wav\",2,\"say \"\"hi\"\"\"\n"
                                   "9,,b.wav,8.5,\n");
    CTruthTable table;
    std::string error;
    ASSERT_TRUE(table.Load(path, &error)) << error;
    EXPECT_STREQ(table.Format().name, "CSV");
    ASSERT_EQ(table.Rows().size(), 2u);
    EXPECT_EQ(table.Rows()[0].file, "dir/rec, one.wav");
    EXPECT_EQ(table.Rows()[0].start, 2.0);
    EXPECT_EQ(table.Rows()[0].end, 2.5);
    EXPECT_EQ(table.Rows()[0].label, "say \"hi\"");
    EXPECT_EQ(table.Rows()[1].start, 8.5);
}

// Every malformed file is refused whole, naming the file, the line and the cause.
TEST_F(TruthTable, MalformedFilesNameFileLineAndCause) {
    const char* raven = "Selection\tView\tBegin Time (s)\tEnd Time (s)\n";
    const struct {
        const char* text;
        const char* expected;  // after "<path>: "
    } cases[] = {
        {"1.0\t2.0\ta\n2,5\t3.0\tb\n", "line 2: start '2,5' is not a time in seconds (write '.'"},
        {"1.0\t0.5\ta\n", "line 1: end 0.5 lies before start 1.0"},
        {"1.0\t2.0\ta\n-1\t2\tb\n", "line 2: start '-1' is negative"},
        {"1.0\t2.0\ta\n3.0\n", "line 2: expected start<TAB>end<TAB>label"},
        {"1.0\tnan\ta\n", "line 1: end 'nan' is not a time in seconds"},
        {"1.0\t2.0\ta\n\n\\\t100\t200\n", "line 3: a spectral label line"},
        {"onset\toffset\n", "line 1: start 'onset' is not a time in seconds (annotations are"},
        {"start,end\n1,2\n", "line 1: the header needs the columns file, start and end"},
        {"file,start,end\na.wav,1\n", "line 2: 2 fields, the header has 3"},
        {"file,start,end\n\"a.wav,1,2\n", "line 2: a quoted field is not closed on its line"},
        {"file,start,end\n\"a\"x,1,2\n", "line 2: text after a closing quote (field 1)"},
        {"file,start,end\n,1,2\n", "line 2: the file column is empty"},
        {"file,start,end,File\n", "line 1: the header names column file twice"},
        {"file,start,end\na.wav,4,3\n", "line 2: end 3 lies before start 4"},
        {"Begin Time (s)\tEnd Time (s)\n1\t2\t3\n", "line 2: 3 tab-separated fields, the header"},
        {"Begin Time (s)\tEnd Time (s)\tBegin File\n1\t2\t\n", "line 2: the Begin File column"},
        {"x\n1\t2\tok\n", "line 1: expected start<TAB>end<TAB>label"},
    };
    for (const auto& c : cases) {
        const std::string path = Write("bad.txt", c.text);
        CTruthTable table;
        std::string error;
        EXPECT_FALSE(table.Load(path, &error)) << c.text;
        // rfind from position 0 returns 0 only when the message starts with the path, a colon and
        // the expected text, so any further explanation after it is allowed.
        EXPECT_EQ(error.rfind(path + ": " + c.expected, 0), 0u) << error;
    }
    // A selection repeated with other times is a contradiction, not another view.
    const std::string path = Write("bad.txt", std::string(raven) +
                                                  "1\tWaveform 1\t1.0\t2.0\n"
                                                  "1\tSpectrogram 1\t1.0\t2.5\n");
    CTruthTable table;
    std::string error;
    EXPECT_FALSE(table.Load(path, &error));
    EXPECT_EQ(error,
              path + ": line 3: selection 1 repeats with other times or file than on line 2");

    // A file opening with the FF FE mark is refused as UTF-16, with no line number; the
    // std::string built from this literal stops at its NUL, so the file holds three bytes.
    EXPECT_FALSE(table.Load(Write("u16.txt",
                                  "\xFF\xFE"
                                  "1\0"),
                            &error));
    EXPECT_EQ(error, m_dir.File("u16.txt") + ": UTF-16 text; save it as UTF-8");
    // A missing file gives the system's text for the failure after the path.
    EXPECT_FALSE(table.Load(m_dir.File("absent.txt"), &error));
    EXPECT_EQ(error, m_dir.File("absent.txt") + ": No such file or directory");
}

// Line ends of every kind, and files that are not annotations at all, in one table:
// the bytes of a label file to its rows or to "line N: cause".
TEST_F(TruthTable, LineEndsAndBoundsOfEveryFormat) {
    // The label alone has kMaxAnnotationLineBytes bytes, so with "1\t2\t" before it the line
    // exceeds the limit named in the error.
    const std::string hugeLine = "1\t2\t" + std::string(kMaxAnnotationLineBytes, 'x') + "\n";
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::pair<double, std::string>> rows;  // start and label of each
        const char* error;                                 // after "<path>: ", when it fails
    } cases[] = {
        {"labels LF", "1\t2\ta\n3\t4\tb\n", {{1, "a"}, {3, "b"}}, nullptr},
        {"labels CR LF", "1\t2\ta\r\n3\t4\tb\r\n", {{1, "a"}, {3, "b"}}, nullptr},
        {"labels CR", "1\t2\ta\r3\t4\tb\r", {{1, "a"}, {3, "b"}}, nullptr},
        {"labels CR, no last end", "1\t2\ta\r3\t4\tb", {{1, "a"}, {3, "b"}}, nullptr},
        {"csv CR",
         "file,start,end,label\rr.wav,1,2,a\rr.wav,3,4,b\r",
         {{1, "a"}, {3, "b"}},
         nullptr},
        {"raven CR",
         "Selection\tBegin Time (s)\tEnd Time (s)\r1\t1\t2\r2\t3\t4\r",
         {{1, ""}, {3, ""}},
         nullptr},
        {"CR then an error on line 3", "1\t2\ta\r\r5\tx\tc\r", {}, "line 3: end 'x'"},
        {"empty", "", {}, nullptr},
        {"csv header only", "file,start,end\r\n", {}, nullptr},
        {"huge line", hugeLine, {}, "line 1: longer than 65536 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("labels.txt", c.bytes);
        CTruthTable table;
        std::string error;
        const bool loaded = table.Load(path, &error);
        if (c.error != nullptr) {
            EXPECT_FALSE(loaded);
            EXPECT_EQ(error.rfind(path + ": " + c.error, 0), 0u) << error;
            // The 400-byte bound matters for the huge line: the message must not quote its more
            // than 65536 bytes.
            EXPECT_LT(error.size(), 400u) << "the message quotes a short stretch at most";
            continue;
        }
        ASSERT_TRUE(loaded) << error;
        ASSERT_EQ(table.Rows().size(), c.rows.size());
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(table.Rows()[i].start, c.rows[i].first);
            EXPECT_EQ(table.Rows()[i].label, c.rows[i].second);
        }
    }

    // What is no file of lines at all is refused before it is read.
    CTruthTable table;
    std::string error;
    // /dev/zero is a character device whose reading never ends; its type alone refuses it.
    EXPECT_FALSE(table.Load("/dev/zero", &error));
    EXPECT_EQ(error, "/dev/zero: not a regular file");
    EXPECT_FALSE(table.Load(m_dir.Path(), &error));
    EXPECT_EQ(error, m_dir.Path() + ": a folder, not a file");
    // A long bad line is quoted by its start only.
    EXPECT_FALSE(table.Load(Write("long.txt", std::string(5000, 'y') + "\n"), &error));
    // The 5000-byte line fits no format; the message quotes its first 60 bytes followed by "...".
    EXPECT_NE(error.find("found '" + std::string(60, 'y') + "...'"), std::string::npos) << error;
    EXPECT_LT(error.size(), 1000u);
}

// Bytes in memory split into the lines the same file gives, with the same errors.
TEST_F(TruthTable, LinesFromMemoryAreTheFilesLines) {
    // Inputs where line splitting has edge cases: a UTF-8 mark with mixed ends and no final end,
    // empty text, only line ends, a UTF-16 mark, an embedded NUL and an overlong unterminated
    // line.
    const std::string texts[] = {
        "\xEF\xBB\xBF"
        "1\t2\ta\r\n \t\r\n3\t4\tb\r5\t6\tc",
        "",
        "\n\n\r",
        "\xFF\xFE"
        "1",
        std::string("1\t2\ta\n3\0\n", 10),
        "x\t" + std::string(kMaxAnnotationLineBytes, 'y'),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text.substr(0, 20)));
        const std::string path = Write("lines.txt", text);
        std::vector<AnnotationLine> fromFile, fromMemory;
        std::string fileError, memoryError;
        const bool read = ReadAnnotationLines(path, &fromFile, &fileError);
        // The path is passed as the name used in messages, so both errors can match word for word.
        EXPECT_EQ(SplitAnnotationLines(text, path, &fromMemory, &memoryError), read);
        EXPECT_EQ(memoryError, fileError);
        ASSERT_EQ(fromMemory.size(), fromFile.size());
        for (std::size_t i = 0; i < fromFile.size(); ++i) {
            // Both numbers and texts must agree, so blank and skipped lines have to be counted the
            // same way by both readers.
            EXPECT_EQ(fromMemory[i].number, fromFile[i].number);
            EXPECT_EQ(fromMemory[i].text, fromFile[i].text);
        }
    }
}

TEST_F(TruthTable, RowsAreTiedToRecordingsByFileName) {
    // Base names tie rows to recordings: C:\data\a.wav ends in a.wav just like x/a.wav, and
    // other.wav matches no recording.
    const std::string csv = Write("t.csv",
                                  "file,start,end\n"
                                  "b.wav,5,6\n"
                                  "C:\\data\\a.wav,3,4\n"
                                  "a.wav,1,2\n"
                                  "other.wav,1,2\n");
    const std::vector<std::string> recordings{"x/a.wav", "y/b.wav"};
    CAnnotationSet set;
    std::string error;
    ASSERT_TRUE(set.Load(csv, recordings, &error)) << error;
    // Both a.wav rows, listed with start 3 before start 1 in the file, go to x/a.wav and come back
    // as 1 then 3.
    ASSERT_EQ(set.For("x/a.wav").size(), 2u);
    EXPECT_EQ(set.For("x/a.wav")[0].start, 1.0);  // by start
    EXPECT_EQ(set.For("x/a.wav")[1].start, 3.0);
    ASSERT_EQ(set.For("y/b.wav").size(), 1u);
    // A row naming no given recording is not an error; it is counted, and the first such name is
    // kept for messages.
    EXPECT_EQ(set.LeftOut(), 1u);
    EXPECT_EQ(set.FirstLeftOutName(), "other.wav");

    // Two recordings of one name cannot be told apart by a file column.
    EXPECT_FALSE(set.Load(csv, {"x/a.wav", "z/a.wav"}, &error));
    EXPECT_NE(error.find("x/a.wav and z/a.wav share the name a.wav"), std::string::npos) << error;

    // Labels that name no recording apply to one recording only.
    const std::string labels = Write("l.txt", "1\t2\tcall\n");
    // The set is reused across loads: labels load with one recording, and with two the load fails.
    ASSERT_TRUE(set.Load(labels, {"x/a.wav"}, &error)) << error;
    EXPECT_EQ(set.For("x/a.wav").size(), 1u);
    EXPECT_FALSE(set.Load(labels, recordings, &error));
    EXPECT_NE(error.find("apply to one recording only, and 2 were given"), std::string::npos)
        << error;
}

TEST_F(TruthTable, AutoTakesTheAnnotationsBesideEachRecording) {
    // a.wav finds a.txt and b.wav finds the Raven selection file, so one load mixes formats per
    // recording.
    Write("a.txt", "1\t2\tcall\n");
    Write("b.Table.1.selections.txt",
          "Selection\tView\tBegin Time (s)\tEnd Time (s)\n1\tWaveform 1\t3\t4\n"
          "1\tSpectrogram 1\t3\t4\n");
    const std::vector<std::string> recordings{m_dir.File("a.wav"), m_dir.File("b.wav")};
    CAnnotationSet set;
    std::string error;
    ASSERT_TRUE(set.Load("auto", recordings, &error)) << error;
    ASSERT_EQ(set.For(recordings[0]).size(), 1u);
    EXPECT_EQ(set.For(recordings[0])[0].label, "call");
    ASSERT_EQ(set.For(recordings[1]).size(), 1u);
    EXPECT_EQ(set.For(recordings[1])[0].start, 3.0);

    EXPECT_FALSE(set.Load("auto", {m_dir.File("c.wav")}, &error));
    EXPECT_NE(error.find("(neither exists)"), std::string::npos) << error;
    // b.wav now has both files beside it; that alone makes Load return false, although a.wav has
    // exactly one.
    Write("b.txt", "1\t2\tcall\n");
    EXPECT_FALSE(set.Load("auto", recordings, &error));
    EXPECT_NE(error.find("(both exist)"), std::string::npos) << error;
}

}  // namespace
