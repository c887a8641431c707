// The log file's bytes: header and entries exactly, CR LF line ends, the locale's
// charset with '?' for what it cannot encode.
#include "workflow/detection_log.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

#include "support/wav_builder.h"
#include "workflow/text_encoding.h"

namespace {

using wavtest::ReadFileBytes;

// Each test gets its own temporary folder, so log files never collide between tests.
class CTempFolder : public wavtest::TempDir {
public:
    CTempFolder() : wavtest::TempDir("brimlock-log-") {}
};

// Switches LC_CTYPE for the life of the object.
class CScopedCtype {
public:
    // The current LC_CTYPE name is copied into a string before switching, because a later
    // setlocale call may overwrite the buffer it returned; m_ok is false when the requested locale
    // is not installed, and the destructor restores the saved name either way.
    explicit CScopedCtype(const char* name) : m_old(std::setlocale(LC_CTYPE, nullptr)) {
        m_ok = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~CScopedCtype() { std::setlocale(LC_CTYPE, m_old.c_str()); }
    bool Ok() const { return m_ok; }

private:
    std::string m_old;
    bool m_ok = false;
};

// These values are the ones kDefaultHeader spells out line by line.
DetectorParameters DefaultParameters() {
    DetectorParameters p;
    p.samplesPerPixel = 1024;
    p.deviceName = "Merrow Output 1 B1";
    p.samplePath = "/data/ref.wav";
    p.sampleRate = 8000;
    p.analysisDigit = 12;
    p.lowFrequency = 75;
    p.lowPassFilterSize = 63;
    p.powerRecalcRate = 100;
    p.threshold = 65;
    return p;
}

// The analysis interval is derived from the digit and the rate: 2^12 = 4096 samples at 8000 Hz is
// 0.512 s, printed as 512.00 ms with two decimals.
const char kDefaultHeader[] =
    "Start detection\r\n"
    "Samples per pixel: 1024\r\n"
    "Device name: Merrow Output 1 B1\r\n"
    "Sample: \"/data/ref.wav\"\r\n"
    "Sample rate: 8000 Hz\r\n"
    "Analysis digit: 12; Analysis interval: 2^12 samples => 512.00 ms\r\n"
    "Low frequency: 75 Hz\r\n"
    "Low pass filter size: 63 samples\r\n"
    "Power recalc rate: on every 100 analysis interval\r\n"
    "Threshold: 65 %\r\n";

TEST(DetectionLogFormat, HeaderOfNewFileStartsWithStartDetection) {
    CTempFolder dir;
    const std::string path = dir.File("log.log");
    // A fresh file opened for append, with false for the content flag, so the header starts at the
    // first byte with no separator.
    std::FILE* f = std::fopen(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    WriteLogHeaderLines(f, false, DefaultParameters());
    std::fclose(f);
    EXPECT_EQ(ReadFileBytes(path), kDefaultHeader);
}

// The default log in the user's state folder starts without its folder: the first
// write makes it. A file that cannot be made is reported as such.
TEST(DetectionLogFormat, FirstWriteMakesTheMissingFolder) {
    CTempFolder dir;
    // Neither state nor state/brimlock exists yet; AppendLogHeader has to create both before
    // writing.
    const std::string path = dir.File("state/brimlock/logfile.log");
    ASSERT_TRUE(AppendLogHeader(path, DefaultParameters()));
    EXPECT_EQ(ReadFileBytes(path), kDefaultHeader);
    // "plain" is an ordinary file, so no folder can be made at that path and the header append
    // must fail.
    ASSERT_TRUE(wavtest::WriteFile(dir.File("plain"), wavtest::Bytes{'x'}));
    EXPECT_FALSE(AppendLogHeader(dir.File("plain/logfile.log"), DefaultParameters()));
}

TEST(DetectionLogFormat, HeaderAfterContentIsSeparatedByTwoLineEnds) {
    CTempFolder dir;
    const std::string path = dir.File("log.log");
    // "old" has no line end of its own; passing true for the content flag puts CR LF CR LF in
    // front of the header.
    wavtest::WriteFile(path, wavtest::Bytes{'o', 'l', 'd'});
    ASSERT_TRUE(LogFileHasContent(path));
    std::FILE* f = std::fopen(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    WriteLogHeaderLines(f, true, DefaultParameters());
    std::fclose(f);
    EXPECT_EQ(ReadFileBytes(path), std::string("old\r\n\r\n") + kDefaultHeader);
}

TEST(DetectionLogFormat, ContentTestSeesEmptyMissingAndFilledFiles) {
    CTempFolder dir;
    EXPECT_FALSE(LogFileHasContent(dir.File("missing.log")));
    wavtest::WriteFile(dir.File("empty.log"), wavtest::Bytes{});
    EXPECT_FALSE(LogFileHasContent(dir.File("empty.log")));
    // A single byte, even a bare line feed, counts as content.
    wavtest::WriteFile(dir.File("one.log"), wavtest::Bytes{'\n'});
    EXPECT_TRUE(LogFileHasContent(dir.File("one.log")));
}

struct EntryCase {
    double maxSimilarity;
    LocalTimestamp time;
    const char* expected;
};

class DetectionLogEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(DetectionLogEntry, IsWrittenByteForByte) {
    CTempFolder dir;
    const std::string path = dir.File("log.log");
    // Opened for append and read; the entry must still land as the file's only bytes.
    std::FILE* f = std::fopen(path.c_str(), "a+b");
    ASSERT_NE(f, nullptr);
    WriteLogEntry(f, GetParam().maxSimilarity, GetParam().time);
    std::fclose(f);
    EXPECT_EQ(ReadFileBytes(path), GetParam().expected);
}

// Similarity is truncated toward zero, so 0.999999 shows 99%, and the day and milliseconds are
// printed without padding.
INSTANTIATE_TEST_SUITE_P(
    Cases, DetectionLogEntry,
    ::testing::Values(
        // Truncation, not rounding: 0.659 is 65 %.
        EntryCase{
            0.659,
            {5, 3, 2026, 14, 30, 9, 500},
            "Sample was detected:\r\nSimilarity level: 65%; Time: 5.03.2026 14:30:09.500 \r\n"},
        EntryCase{
            1.0,
            {31, 12, 2025, 23, 59, 59, 999},
            "Sample was detected:\r\nSimilarity level: 100%; Time: 31.12.2025 23:59:59.999 \r\n"},
        // Hour and milliseconds without leading zeros; minute and second with two digits.
        EntryCase{0.7,
                  {1, 1, 2026, 9, 7, 2, 45},
                  "Sample was detected:\r\nSimilarity level: 70%; Time: 1.01.2026 9:07:02.45 \r\n"},
        EntryCase{
            0.999999,
            {10, 10, 2026, 0, 0, 0, 0},
            "Sample was detected:\r\nSimilarity level: 99%; Time: 10.10.2026 0:00:00.0 \r\n"}));

// Every LF becomes CR LF, an empty text writes nothing, and a null file pointer makes the call do
// nothing.
TEST(DetectionLogText, EveryLineFeedBecomesCrLf) {
    CTempFolder dir;
    const std::string path = dir.File("t.log");
    std::FILE* f = std::fopen(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    AppendLogText("a\nb\n\n", f);
    AppendLogText("", f);
    AppendLogText("c", nullptr);  // no file: nothing, no crash
    std::fclose(f);
    EXPECT_EQ(ReadFileBytes(path), "a\r\nb\r\n\r\n");
}

TEST(DetectionLogText, CharactersOutsideTheCharsetBecomeQuestionMarks) {
    // The C locale encodes only ASCII, so é, é and € each become a single '?', and the four-byte
    // character outside the BMP also becomes just one '?'.
    CScopedCtype c("C");
    ASSERT_TRUE(c.Ok());
    DetectorParameters p = DefaultParameters();
    p.deviceName = "Mic \xC3\xA9t\xC3\xA9 \xE2\x82\xAC";  // "Mic été €"
    p.samplePath = "/data/\xF0\x9F\x94\x94.wav";          // one character beyond the BMP
    CTempFolder dir;
    const std::string path = dir.File("log.log");
    std::FILE* f = std::fopen(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    WriteLogHeaderLines(f, false, p);
    std::fclose(f);
    const std::string bytes = ReadFileBytes(path);
    EXPECT_NE(bytes.find("Device name: Mic ?t? ?\r\n"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("Sample: \"/data/?.wav\"\r\n"), std::string::npos) << bytes;
}

struct EncodingCase {
    const char* locale;
    std::string input;
    std::string expected;
};

class LocaleCharset : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(LocaleCharset, ConvertsAsTheLocaleCan) {
    CScopedCtype c(GetParam().locale);
    // A missing locale skips the case instead of failing it, since installed locales differ from
    // machine to machine.
    if (!c.Ok()) GTEST_SKIP() << "locale " << GetParam().locale << " is not installed";
    EXPECT_EQ(Utf8ToLocaleCharset(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocaleCharset,
    ::testing::Values(
        EncodingCase{"C", "plain ASCII ~!@#$%^&*()\t\r\n", "plain ASCII ~!@#$%^&*()\t\r\n"},
        EncodingCase{"C", "caf\xC3\xA9", "caf?"},
        // Malformed UTF-8: a lone continuation byte, a truncated sequence, an overlong '/'.
        EncodingCase{"C",
                     "a\x80"
                     "b",
                     "a?b"},
        EncodingCase{"C", "a\xE2\x82", "a??"}, EncodingCase{"C", "\xC0\xAF", "??"},
        EncodingCase{"C.UTF-8", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        EncodingCase{"C.UTF-8", "x\xED\xA0\x80y", "x???y"}));  // an encoded surrogate is refused

}  // namespace
