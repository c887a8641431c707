// The RIFF/WAVE reader: chunk walking in any order, the format record as stored, the
// data range as declared, and E_FAIL without a crash for malformed files.
#include "samples/wave_file_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "support/wav_builder.h"

using namespace wavtest;

namespace {

// Answers from one open: open keeps the result passed to Query, and the other fields keep these
// defaults when that result is not S_OK.
struct Parsed {
    HRESULT open = E_FAIL;
    Bytes format;
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
};

// Runs every query the loader makes and collects the answers.
Parsed Query(CWaveFileParser& parser, HRESULT openResult) {
    Parsed p;
    p.open = openResult;
    // A failed open ends here, so the tests compare only the open result and ask the parser
    // nothing more.
    if (openResult != S_OK) return p;
    std::uint32_t streams = 0, items = 0, formatSize = 0;
    EXPECT_EQ(parser.GetStreamCount(&streams), S_OK);
    EXPECT_EQ(streams, 1u);
    EXPECT_EQ(parser.GetItemCount(0, &items), S_OK);
    EXPECT_EQ(items, 1u);
    char description[64];
    std::int32_t kind = 0;
    EXPECT_EQ(parser.GetStreamDescription(0, description, sizeof description, &kind, &formatSize),
              S_OK);
    EXPECT_EQ(kind, MEDIA_STREAM_AUDIO);
    // The buffer is prefilled with 0xCD so that any byte GetFormat leaves unwritten makes the
    // later comparison with the stored body fail.
    p.format.assign(formatSize, 0xCD);
    std::uint32_t written = 0;
    EXPECT_EQ(parser.GetFormat(0, p.format.data(), formatSize, &written), S_OK);
    EXPECT_EQ(written, formatSize);
    std::uint32_t high = 0, low = 0;
    EXPECT_EQ(parser.GetDataRange(0, 0, &high, &low, &p.length), S_OK);
    // The offset comes back as two 32-bit halves: high 0 and low 44 give 44.
    p.offset = (std::uint64_t(high) << 32) | low;
    return p;
}

const Bytes kPcmFormat = FormatBody(1, 1, 8000, 16);
const Bytes kData = Pcm16({1, -2, 3, -4, 5});  // 10 bytes

// formatIndex and dataIndex index into chunks; expectedLength is the length the parser must
// report, which is the declared size and not the bytes present (see DataLongerThanFile).
struct LayoutCase {
    const char* name;
    std::vector<Chunk> chunks;
    std::size_t formatIndex;  // which chunk holds the format
    std::size_t dataIndex;    // which chunk holds the data
    std::uint32_t expectedLength;
};

// gtest prints the case by this name instead of dumping its chunk bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class WaveLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// Both entry points (file and memory) report the same, correct answers.
TEST_P(WaveLayoutTest, FindsFormatAndDataWhereverTheyStand) {
    const LayoutCase& c = GetParam();
    // One image goes both to disk and to memory, so the two parsers read identical bytes.
    const Bytes image = Riff(c.chunks);
    TempDir dir;
    const std::string path = dir.Write("layout.wav", image);

    CWaveFileParser fromFile, fromMemory;
    const Parsed a = Query(fromFile, fromFile.Open(path));
    const Parsed b = Query(fromMemory, fromMemory.OpenMemory(image.data(), image.size()));
    for (const Parsed* p : {&a, &b}) {
        ASSERT_EQ(p->open, S_OK);
        EXPECT_EQ(p->format, c.chunks[c.formatIndex].body);
        // BodyOffset gives where the data chunk's body starts in the image, which depends on every
        // chunk before it, including pad bytes.
        EXPECT_EQ(p->offset, BodyOffset(c.chunks, c.dataIndex));
        EXPECT_EQ(p->length, c.expectedLength);
    }
    // The reported range really holds the samples.
    if (c.expectedLength == kData.size()) {
        EXPECT_EQ(0, std::memcmp(image.data() + a.offset, kData.data(), kData.size()));
    }
}

// Filler chunks of n bytes of 0x5A; odd n such as 7 or 3 means a pad byte must follow before the
// next chunk header.
Chunk Odd(const char* id, std::size_t n) {
    return Chunk{id, Bytes(n, 0x5A)};
}

// A third chunk value is the size the parser reports instead of the body's, as DataLongerThanFile
// shows. FormatWithExtraSize expects its whole 18-byte body back, and SecondFormatIgnored expects
// the first format.
INSTANTIATE_TEST_SUITE_P(
    Layouts, WaveLayoutTest,
    ::testing::Values(
        LayoutCase{"Canonical", {{"fmt ", kPcmFormat}, {"data", kData}}, 0, 1, 10},
        LayoutCase{
            "ListBeforeFormat", {Odd("LIST", 26), {"fmt ", kPcmFormat}, {"data", kData}}, 1, 2, 10},
        LayoutCase{"DataBeforeFormat", {{"data", kData}, {"fmt ", kPcmFormat}}, 1, 0, 10},
        LayoutCase{"OddChunkWithPad",
                   {Odd("junk", 7), {"fmt ", kPcmFormat}, Odd("bext", 3), {"data", kData}},
                   1,
                   3,
                   10},
        LayoutCase{"FactAndCueBetween",
                   {{"fmt ", kPcmFormat}, Odd("fact", 4), Odd("cue ", 28), {"data", kData}},
                   0,
                   3,
                   10},
        LayoutCase{"OddDataBeforeFormat", {{"data", Bytes(5, 7)}, {"fmt ", kPcmFormat}}, 1, 0, 5},
        LayoutCase{
            "FormatWithExtraSize",
            {{"fmt ", Bytes{1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 0, 0}},
             {"data", kData}},
            0,
            1,
            10},
        LayoutCase{"ExtensibleKeptAsStored",
                   {{"fmt ", ExtensibleFormatBody(2, 44100, 16)}, {"data", kData}},
                   0,
                   1,
                   10},
        LayoutCase{"SecondFormatIgnored",
                   {{"fmt ", kPcmFormat}, {"fmt ", FormatBody(1, 2, 22050, 8)}, {"data", kData}},
                   0,
                   2,
                   10},
        LayoutCase{"DataLongerThanFile",
                   {{"fmt ", kPcmFormat}, {"data", kData, 0xFFFFFFF0u}},
                   0,
                   1,
                   0xFFFFFFF0u},
        LayoutCase{"BrokenChunkAfterDataNotRead",
                   {{"fmt ", kPcmFormat}, {"data", kData}, {"LIST", Bytes(4, 0), 0x7FFFFFFFu}},
                   0,
                   1,
                   10},
        LayoutCase{"OddDataWithoutPadAtEnd",
                   {{"fmt ", kPcmFormat}, {"data", Bytes(9, 1), std::nullopt, false}},
                   0,
                   1,
                   9}),
    [](const auto& info) { return std::string(info.param.name); });

// An extensible record comes back as stored: 40 bytes, starting with the little-endian tag 0xFFFE.
TEST(WaveFileParser, ExtensibleRecordKeepsItsTag) {
    TempDir dir;
    const std::string path =
        dir.Write("ext.wav", SimpleWav(ExtensibleFormatBody(1, 8000, 16), kData));
    CWaveFileParser parser;
    const Parsed p = Query(parser, parser.Open(path));
    ASSERT_EQ(p.open, S_OK);
    ASSERT_EQ(p.format.size(), 40u);
    EXPECT_EQ(ReadLe16(p.format.data()), 0xFFFE);
}

TEST(WaveFileParser, RiffSizeFieldIsNotTrusted) {
    // Streaming writers leave the RIFF size at 0 or all ones; the chunks still count.
    for (std::uint32_t riffSize : {0u, 4u, 0xFFFFFFFFu}) {
        // The third argument overrides the RIFF size field. The offset is still 44: a 12-byte RIFF
        // header, 8 + 16 for the format chunk, and the 8-byte data header.
        const Bytes image = Riff({{"fmt ", kPcmFormat}, {"data", kData}}, "WAVE", riffSize);
        CWaveFileParser parser;
        const Parsed p = Query(parser, parser.OpenMemory(image.data(), image.size()));
        ASSERT_EQ(p.open, S_OK) << riffSize;
        EXPECT_EQ(p.offset, 44u);
    }
}

struct BadCase {
    const char* name;
    Bytes image;
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

// Drops the last n bytes; n must not exceed the size.
Bytes WithoutTail(Bytes b, std::size_t n) {
    b.resize(b.size() - n);
    return b;
}

// Overwrites strlen(text) bytes at `at` without a terminator; the text must fit inside b.
Bytes Replace(Bytes b, std::size_t at, const char* text) {
    std::memcpy(b.data() + at, text, std::strlen(text));
    return b;
}

class WaveBadFileTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(WaveBadFileTest, FailsAndAnswersNoQuery) {
    const Bytes& image = GetParam().image;
    TempDir dir;
    const std::string path = dir.Write("bad.wav", image);
    CWaveFileParser fromFile, fromMemory;
    EXPECT_EQ(fromFile.Open(path), E_FAIL);
    EXPECT_EQ(fromMemory.OpenMemory(image.data(), image.size()), E_FAIL);
    for (CWaveFileParser* parser : {&fromFile, &fromMemory}) {
        // count starts at 7 so the test can see that a failed query leaves its output untouched.
        std::uint32_t count = 7, high = 0, low = 0, length = 0;
        EXPECT_EQ(parser->GetStreamCount(&count), E_FAIL);
        EXPECT_EQ(count, 7u);
        EXPECT_EQ(parser->GetDataRange(0, 0, &high, &low, &length), E_FAIL);
    }
}

// Against a 12-byte RIFF header and 8-byte chunk headers, the cuts below mean: 11 bytes falls
// short of the header, 12 is the header alone, 16 leaves half of the first chunk header, and 30
// stops inside the format body.
const Bytes kGood = SimpleWav(kPcmFormat, kData);

// DataCutBeforeFormat drops 20 bytes from an image whose last chunk is the 24-byte format chunk,
// leaving only 4 bytes of its header. OtherChunkPastEnd and DataPastEndBeforeFormat declare sizes
// past the end ahead of the format.
INSTANTIATE_TEST_SUITE_P(
    BadFiles, WaveBadFileTest,
    ::testing::Values(
        BadCase{"Empty", {}},
        BadCase{"ShorterThanHeader", Bytes(kGood.begin(), kGood.begin() + 11)},
        BadCase{"NotRiff", Replace(kGood, 0, "RIFX")},
        BadCase{"NotWave", Replace(kGood, 8, "AVI ")},
        BadCase{"HeaderOnly", Bytes(kGood.begin(), kGood.begin() + 12)},
        BadCase{"ChunkHeaderCut", Bytes(kGood.begin(), kGood.begin() + 16)},
        BadCase{"FormatCut", Bytes(kGood.begin(), kGood.begin() + 30)},
        BadCase{"FormatSizePastEnd", Riff({{"fmt ", kPcmFormat, 0x10000u}})},
        BadCase{"FormatSizeHuge", Riff({{"fmt ", kPcmFormat, 0xFFFFFFFFu}, {"data", kData}})},
        BadCase{
            "FormatShorterThan16",
            Riff({{"fmt ", Bytes(kPcmFormat.begin(), kPcmFormat.begin() + 14)}, {"data", kData}})},
        BadCase{"NoFormat", Riff({{"data", kData}})},
        BadCase{"NoData", Riff({{"fmt ", kPcmFormat}, Odd("LIST", 8)})},
        BadCase{"OtherChunkPastEnd",
                Riff({{"LIST", Bytes(8, 0), 0x1000u}, {"fmt ", kPcmFormat}, {"data", kData}})},
        BadCase{"DataPastEndBeforeFormat", Riff({{"data", kData, 0x1000u}, {"fmt ", kPcmFormat}})},
        BadCase{"DataCutBeforeFormat",
                WithoutTail(Riff({{"data", kData}, {"fmt ", kPcmFormat}}), 20)}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing file, a directory and an empty path must all fail without a crash.
TEST(WaveFileParser, MissingFileOrFolderFails) {
    TempDir dir;
    CWaveFileParser parser;
    EXPECT_EQ(parser.Open(dir.Path() + "/absent.wav"), E_FAIL);
    EXPECT_EQ(parser.Open(dir.Path()), E_FAIL);
    EXPECT_EQ(parser.Open(""), E_FAIL);
}

// The first open succeeds. A failed second open must leave the parser answering E_FAIL, not the
// earlier file's results.
TEST(WaveFileParser, FailedReopenForgetsThePreviousFile) {
    CWaveFileParser parser;
    ASSERT_EQ(parser.OpenMemory(kGood.data(), kGood.size()), S_OK);
    const Bytes bad = Replace(kGood, 8, "AVI ");
    EXPECT_EQ(parser.OpenMemory(bad.data(), bad.size()), E_FAIL);
    std::uint32_t count = 0;
    EXPECT_EQ(parser.GetStreamCount(&count), E_FAIL);
}

TEST(WaveFileParser, QueryArgumentsChecked) {
    CWaveFileParser parser;
    ASSERT_EQ(parser.OpenMemory(kGood.data(), kGood.size()), S_OK);
    std::uint32_t count = 0, high = 0, low = 0, length = 0, size = 0;
    std::int32_t kind = 0;
    char text[64];
    std::uint8_t format[16];
    // kGood has one stream with one item, so index 1 is out of range for both the stream and the
    // item.
    EXPECT_EQ(parser.GetItemCount(1, &count), E_INVALIDARG);
    EXPECT_EQ(parser.GetStreamDescription(1, text, 64, &kind, &size), E_INVALIDARG);
    EXPECT_EQ(parser.GetFormat(1, format, 16, &size), E_INVALIDARG);
    EXPECT_EQ(parser.GetDataRange(1, 0, &high, &low, &length), E_INVALIDARG);
    EXPECT_EQ(parser.GetDataRange(0, 1, &high, &low, &length), E_INVALIDARG);
    // A null output or input pointer gives E_POINTER rather than E_INVALIDARG.
    EXPECT_EQ(parser.GetStreamCount(nullptr), E_POINTER);
    EXPECT_EQ(parser.GetFormat(0, nullptr, 16, &size), E_POINTER);
    EXPECT_EQ(parser.OpenMemory(nullptr, 10), E_POINTER);
}

// The format is 16 bytes, but only 6 are requested. written reports 6, and byte 6 keeps its 0xEE
// fill.
TEST(WaveFileParser, ShortBuffersAreFilledOnlyAsFarAsTheyReach) {
    CWaveFileParser parser;
    ASSERT_EQ(parser.OpenMemory(kGood.data(), kGood.size()), S_OK);
    std::uint8_t format[16];
    std::memset(format, 0xEE, sizeof format);
    std::uint32_t written = 0;
    ASSERT_EQ(parser.GetFormat(0, format, 6, &written), S_OK);
    EXPECT_EQ(written, 6u);
    EXPECT_EQ(0, std::memcmp(format, kPcmFormat.data(), 6));
    EXPECT_EQ(format[6], 0xEE);

    char text[5];
    std::memset(text, 'x', sizeof text);
    std::int32_t kind = 0;
    std::uint32_t size = 0;
    // A 4-byte text buffer holds 3 characters and a terminator, so strlen is 3. text[4] lies past
    // the given size and must keep its 'x'. The format size is still the full 16.
    ASSERT_EQ(parser.GetStreamDescription(0, text, 4, &kind, &size), S_OK);
    EXPECT_EQ(std::strlen(text), 3u);
    EXPECT_EQ(text[4], 'x');
    EXPECT_EQ(size, 16u);
}

}  // namespace
