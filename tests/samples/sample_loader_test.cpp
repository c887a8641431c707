// LoadSample: the parser steps and their failures, the raw read of the data range, and
// the decode -> convert -> high-pass -> PrepareSpectrum chain on real WAVE files.
#include "samples/sample_loader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "dsp/biquad.h"
#include "dsp/sample_rate_converter.h"
#include "samples/allocation_probe.h"
#include "samples/wave_file_parser.h"
#include "support/wav_builder.h"

using namespace wavtest;

namespace {

// A success code other than S_OK; CreateNotExactlyOk uses it to check that the loader goes on only
// after exactly S_OK, and that it returns this code unchanged.
constexpr HRESULT S_FALSE_CODE = 1;
// A failure code that LoadSample never produces by itself, so a case that expects it shows the
// parser's own result was passed through untouched.
constexpr HRESULT E_ACCESS = static_cast<HRESULT>(0x80070005u);

// ---------------------------------------------------------------------------------
// A parser whose every answer is scripted, and which logs its calls and its lifetime.

struct Script {
    // The result of each parser step; a step whose result is not S_OK writes none of its outputs
    // in the fake below.
    HRESULT create = S_OK, open = S_OK, streams = S_OK, items = S_OK, description = S_OK,
            format = S_OK, range = S_OK;
    std::uint32_t streamCount = 1, itemCount = 1;
    // Format tag 1, one channel, 8000 Hz, 16 bits, the layout of ToneFile, so the default script
    // loads that file; the call log shows this record is 16 bytes.
    Bytes formatRecord = FormatBody(1, 1, 8000, 16);
    std::optional<std::uint32_t> announcedFormatSize;  // default: formatRecord.size()
    std::optional<std::uint32_t> bytesWritten;         // default: what was copied
    // SimpleWav places the samples at byte 44: ToneFile's 4000 data bytes end at 44 + 4000, the
    // offset RangeStartsAtEnd uses.
    std::uint64_t dataOffset = 44;
    // NoCompleteFrame lowers this to 1 byte and QuietOverFirstInterval to 8 bytes (four 16-bit
    // samples), which shows that the announced length also bounds the read.
    std::uint32_t dataLength = 0xFFFFFFFFu;  // whatever the file holds
};

// Held by reference in the factory and in every fake it makes, so it outlives them; comparing
// created with destroyed shows whether each parser was released on every path.
struct Log {
    int created = 0, destroyed = 0;
    std::vector<std::string> calls;
};

// Logs each call as text with its stream, item and buffer size, so a test can compare the exact
// order and arguments LoadSample uses against an expected list.
class CFakeParser final : public IMediaFileParser {
public:
    CFakeParser(const Script& s, Log& log) : m_s(s), m_log(log) { ++m_log.created; }
    ~CFakeParser() override { ++m_log.destroyed; }
    HRESULT Open(const std::string& path) override {
        // Only the part after the last '/' is logged, so the expected list does not depend on the
        // temporary folder; with no '/', rfind gives npos and npos + 1 wraps to 0, which keeps the
        // whole path.
        m_log.calls.push_back("open " + path.substr(path.rfind('/') + 1));
        return m_s.open;
    }
    HRESULT GetStreamCount(std::uint32_t* count) override {
        m_log.calls.push_back("streams");
        if (m_s.streams == S_OK) *count = m_s.streamCount;
        return m_s.streams;
    }
    HRESULT GetItemCount(std::uint32_t stream, std::uint32_t* count) override {
        m_log.calls.push_back("items " + std::to_string(stream));
        if (m_s.items == S_OK) *count = m_s.itemCount;
        return m_s.items;
    }
    HRESULT GetStreamDescription(std::uint32_t stream, char* buffer, std::uint32_t size,
                                 std::int32_t* kind, std::uint32_t* formatSize) override {
        m_log.calls.push_back("description " + std::to_string(stream) + " " + std::to_string(size));
        if (m_s.description != S_OK) return m_s.description;
        std::memset(buffer, 'd', size);  // the whole offered buffer must be writable
        *kind = MEDIA_STREAM_AUDIO;
        *formatSize = m_s.announcedFormatSize.value_or(std::uint32_t(m_s.formatRecord.size()));
        return S_OK;
    }
    HRESULT GetFormat(std::uint32_t stream, std::uint8_t* buffer, std::uint32_t size,
                      std::uint32_t* written) override {
        m_log.calls.push_back("format " + std::to_string(stream) + " " + std::to_string(size));
        if (m_s.format != S_OK) return m_s.format;
        // Copies at most the offered size. A record shorter than the buffer leaves the rest
        // unwritten, and bytesWritten can report fewer bytes than were announced, as
        // FormatShorterThanAnnounced does with 14.
        const std::uint32_t n =
            std::min<std::uint32_t>(size, std::uint32_t(m_s.formatRecord.size()));
        std::memcpy(buffer, m_s.formatRecord.data(), n);
        *written = m_s.bytesWritten.value_or(n);
        return S_OK;
    }
    HRESULT GetDataRange(std::uint32_t stream, std::uint32_t item, std::uint32_t* high,
                         std::uint32_t* low, std::uint32_t* length) override {
        m_log.calls.push_back("range " + std::to_string(stream) + " " + std::to_string(item));
        if (m_s.range != S_OK) return m_s.range;
        *high = std::uint32_t(m_s.dataOffset >> 32);
        *low = std::uint32_t(m_s.dataOffset);
        *length = m_s.dataLength;
        return S_OK;
    }

private:
    Script m_s;
    Log& m_log;
};

// Captures the script by value and the log by reference, and logs "create" before deciding. A
// refused creation therefore still shows in the calls, and a parser is made only when create is
// S_OK.
MediaFileParserFactory FakeFactory(const Script& s, Log& log) {
    return [s, &log](std::unique_ptr<IMediaFileParser>* out) {
        log.calls.push_back("create");
        if (s.create != S_OK) return s.create;
        *out = std::make_unique<CFakeParser>(s, log);
        return S_OK;
    };
}

// Default parameters of the tests: 8000 Hz, intervals of 2^9 samples, 63 taps, 75 Hz.
constexpr std::uint32_t kRate = 8000, kDigit = 9, kTaps = 63, kLow = 75;

HRESULT Load(CSoundSample* s, const std::string& path, const MediaFileParserFactory& f,
             std::uint32_t digit = kDigit) {
    return LoadSample(s, path, kRate, digit, kTaps, kLow, f);
}

// A loud 440 Hz tone of 2000 frames at 8000 Hz, 16-bit mono: passes the level test.
Bytes ToneFile() {
    // 2000 frames of two bytes each give the 4000-byte data chunk that the range cases measure
    // against.
    return SimpleWav(FormatBody(1, 1, kRate, 16), Pcm16(Sine(2000, 440, kRate, 0.5)));
}

// The chain by hand from decoded values, to compare LoadSample with bit for bit.
HRESULT PrepareByHand(CSoundSample* s, const std::vector<double>& decoded, std::uint32_t fileRate,
                      std::uint32_t digit = kDigit, bool convert = true) {
    // Same shape as the loader's buffer: ConvertSampleRate takes the array owner and the count by
    // address, so it can replace the array and change the count.
    auto values = std::make_unique<double[]>(decoded.size());
    std::copy(decoded.begin(), decoded.end(), values.get());
    auto count = std::uint32_t(decoded.size());
    if (convert) {
        // The detection rate goes first and the file's rate second; EightBitFileAtOtherRate
        // compares against this order, so a loader that swapped them would not match.
        const HRESULT hr = ConvertSampleRate(&values, &count, kRate, fileRate, kTaps);
        if (hr != S_OK) return hr;
    }
    BiquadState state;
    // A fresh filter state and the corner normalised as 75 / 8000 = 0.009375; any difference from
    // the loader's own filtering would break the bit-for-bit comparisons.
    ApplyBiquad(DesignHighPass(double(kLow) / double(kRate), 1.0), state, values.get(), count);
    return PrepareSpectrum(s, values.get(), count, digit);
}

// Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0; the loader has to
// scale the same way, because the comparisons that use this are exact.
std::vector<double> Scaled16(const std::vector<std::int16_t>& v) {
    std::vector<double> out;
    for (auto x : v) out.push_back(x / 32768.0);
    return out;
}

// Compares the raw bytes of all 2 * L stored bins, so a difference in the last bit or in the sign
// of a zero counts as a mismatch; two records without a spectrum never compare equal.
bool SameSpectrum(const CSoundSample& a, const CSoundSample& b) {
    return a.m_spectrum && b.m_spectrum && a.m_length == b.m_length &&
           std::memcmp(a.m_spectrum.get(), b.m_spectrum.get(),
                       2 * a.m_length * sizeof(ComplexValue)) == 0;
}

// ---------------------------------------------------------------------------------
// Argument checks come first and leave the record alone.

struct ArgCase {
    const char* name;
    std::string path;
    std::uint32_t rate, digit, taps;
};

void PrintTo(const ArgCase& c, std::ostream* os) {
    *os << c.name;
}

class LoadSampleArgumentTest : public ::testing::TestWithParam<ArgCase> {};

// The record is first filled with values a load would change, so any reset would show; the empty
// call log shows that the checks run before the factory is called.
TEST_P(LoadSampleArgumentTest, InvalidBeforeParserAndRecordUntouched) {
    const ArgCase& c = GetParam();
    Log log;
    CSoundSample s;
    // A failed load leaves m_active at 1 (see the step tests), so starting from 0 reveals whether
    // the record was touched.
    s.m_active = 0;
    s.m_path = "kept.wav";
    s.m_power = 3.5;
    s.m_length = 16;
    s.m_spectrum = std::make_unique<ComplexValue[]>(32);
    s.m_id = 9;
    EXPECT_EQ(LoadSample(&s, c.path, c.rate, c.digit, c.taps, kLow, FakeFactory(Script{}, log)),
              E_INVALIDARG);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(s.m_active, 0);
    EXPECT_EQ(s.m_path, "kept.wav");
    EXPECT_EQ(s.m_power, 3.5);
    EXPECT_EQ(s.m_length, 16u);
    EXPECT_TRUE(s.m_spectrum);
    EXPECT_EQ(s.m_id, 9);
}

INSTANTIATE_TEST_SUITE_P(Arguments, LoadSampleArgumentTest,
                         ::testing::Values(ArgCase{"EmptyPath", "", kRate, kDigit, kTaps},
                                           ArgCase{"ZeroRate", "x.wav", 0, kDigit, kTaps},
                                           ArgCase{"ZeroDigit", "x.wav", kRate, 0, kTaps},
                                           ArgCase{"ZeroTaps", "x.wav", kRate, kDigit, 0},
                                           ArgCase{"DigitTooLarge", "x.wav", kRate, 31, kTaps}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoadSample, NullRecord) {
    EXPECT_EQ(LoadSample(nullptr, "x.wav", kRate, kDigit, kTaps, kLow), E_POINTER);
}

// ---------------------------------------------------------------------------------
// Every parser step that fails ends the load; the parser is always released.

struct StepCase {
    const char* name;
    Script script;
    HRESULT expected;
};

void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}

// Starts from the passing defaults and applies one edit, so each case below differs from a good
// load in a single step; the lambdas have no captures and convert to the function pointer.
Script With(void (*edit)(Script&)) {
    Script s;
    edit(s);
    return s;
}

class LoadSampleStepTest : public ::testing::TestWithParam<StepCase> {};

// Every failing step must leave the record cleared (no spectrum, empty path, m_active 1) while
// m_id keeps its 4, and every parser made must have been destroyed.
TEST_P(LoadSampleStepTest, FailsWithTheStepsResult) {
    TempDir dir;
    const std::string path = dir.Write("tone.wav", ToneFile());
    Log log;
    CSoundSample s;
    s.m_id = 4;
    EXPECT_EQ(Load(&s, path, FakeFactory(GetParam().script, log)), GetParam().expected);
    EXPECT_FALSE(s.m_spectrum);
    EXPECT_TRUE(s.m_path.empty());
    EXPECT_EQ(s.m_active, 1);
    EXPECT_EQ(s.m_id, 4);
    EXPECT_EQ(log.created, log.destroyed);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, LoadSampleStepTest,
    ::testing::Values(
        StepCase{"CreateFails", With([](Script& s) { s.create = E_OUTOFMEMORY; }), E_OUTOFMEMORY},
        StepCase{"CreateNotExactlyOk", With([](Script& s) { s.create = S_FALSE_CODE; }),
                 S_FALSE_CODE},
        StepCase{"OpenFails", With([](Script& s) { s.open = E_ACCESS; }), E_ACCESS},
        StepCase{"StreamCountFails", With([](Script& s) { s.streams = E_ACCESS; }), E_ACCESS},
        StepCase{"NoStream", With([](Script& s) { s.streamCount = 0; }), E_FAIL},
        StepCase{"ItemCountFails", With([](Script& s) { s.items = E_FAIL; }), E_FAIL},
        StepCase{"NoItem", With([](Script& s) { s.itemCount = 0; }), E_FAIL},
        StepCase{"DescriptionFails", With([](Script& s) { s.description = E_ACCESS; }), E_ACCESS},
        StepCase{"FormatFails", With([](Script& s) { s.format = E_ACCESS; }), E_ACCESS},
        StepCase{"FormatShorterThanAnnounced", With([](Script& s) { s.bytesWritten = 14; }),
                 E_FAIL},
        StepCase{"FormatRecordTooShort", With([](Script& s) {
                     // 12 bytes are fewer than the 16 of the default record.
                     s.formatRecord.resize(12);
                     // The announcement agrees with the shortened record, so the failure comes
                     // from the length alone and not from a mismatch with what GetFormat writes.
                     s.announcedFormatSize = 12;
                 }),
                 E_FAIL},
        StepCase{"ZeroSampleRate",
                 With([](Script& s) { s.formatRecord = FormatBody(1, 1, 0, 16); }), E_FAIL},
        StepCase{"ZeroChannels",
                 With([](Script& s) { s.formatRecord = FormatBody(1, 0, kRate, 16); }), E_FAIL},
        StepCase{"RangeFails", With([](Script& s) { s.range = E_ACCESS; }), E_ACCESS},
        StepCase{"FewerThan8Bits",
                 With([](Script& s) { s.formatRecord = FormatBody(1, 1, kRate, 4); }),
                 E_INVALIDARG},
        StepCase{"RangeStartsAtEnd", With([](Script& s) { s.dataOffset = 44 + 4000; }), E_FAIL},
        StepCase{"RangeBeyondEnd", With([](Script& s) { s.dataOffset = 1u << 20; }), E_FAIL},
        StepCase{"RangeBeyond4GiB", With([](Script& s) { s.dataOffset = 0x100000000ull + 44; }),
                 E_FAIL},
        StepCase{"NoCompleteFrame", With([](Script& s) { s.dataLength = 1; }), E_FAIL},
        StepCase{"ThreeChannels",
                 With([](Script& s) { s.formatRecord = FormatBody(1, 3, kRate, 16); }),
                 E_INVALIDARG},
        StepCase{"QuietOverFirstInterval", With([](Script& s) { s.dataLength = 8; }), E_FAIL}),
    [](const auto& info) { return std::string(info.param.name); });

// The log shows a 64-byte buffer offered for the description and the announced 16 bytes for the
// format, each for stream 0, with item 0 for the range; the path is stored only after this
// successful load.
TEST(LoadSample, ParserStepsInOrderWithTheirArguments) {
    TempDir dir;
    const std::string path = dir.Write("tone.wav", ToneFile());
    Log log;
    CSoundSample s;
    ASSERT_EQ(Load(&s, path, FakeFactory(Script{}, log)), S_OK);
    const std::vector<std::string> expected = {"create",   "open tone.wav",    "streams",
                                               "items 0",  "description 0 64", "format 0 16",
                                               "range 0 0"};
    EXPECT_EQ(log.calls, expected);
    EXPECT_EQ(log.created, 1);
    EXPECT_EQ(log.destroyed, 1);
    EXPECT_EQ(s.m_path, path);
}

// The fake parser succeeds at every step, so the failure comes from the loader's own read of the
// file. A missing file and a folder both give E_FAIL, and each of the two parsers made is
// released.
TEST(LoadSample, UnreadableFileFails) {
    TempDir dir;
    Log log;
    CSoundSample s;
    EXPECT_EQ(Load(&s, dir.Path() + "/absent.wav", FakeFactory(Script{}, log)), E_FAIL);
    EXPECT_EQ(Load(&s, dir.Path(), FakeFactory(Script{}, log)), E_FAIL);  // a folder
    EXPECT_EQ(log.created, 2);
    EXPECT_EQ(log.destroyed, 2);
}

// An exception thrown from the factory must be caught and turned into E_OUTOFMEMORY instead of
// leaving LoadSample.
TEST(LoadSample, ThrowingParserIsAFailureNotAnException) {
    TempDir dir;
    const std::string path = dir.Write("tone.wav", ToneFile());
    CSoundSample s;
    const MediaFileParserFactory throwsBadAlloc =
        [](std::unique_ptr<IMediaFileParser>*) -> HRESULT { throw std::bad_alloc(); };
    EXPECT_EQ(Load(&s, path, throwsBadAlloc), E_OUTOFMEMORY);
    EXPECT_FALSE(s.m_spectrum);
}

TEST(LoadSample, FormatBufferAllocationFailureGivesOutOfMemory) {
    TempDir dir;
    const std::string path = dir.Write("tone.wav", ToneFile());
    Script script;
    // Announces 16 MiB, so the buffer for the format record exceeds the probe's 1 MiB limit; its
    // allocation is refused before GetFormat is called, which is why the last logged call is the
    // description.
    script.announcedFormatSize = 1u << 24;
    Log log;
    CSoundSample s;
    HRESULT hr;
    {
        CAllocationProbe probe(1u << 20);
        hr = Load(&s, path, FakeFactory(script, log));
    }
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_EQ(log.created, log.destroyed);
    EXPECT_EQ(log.calls.back(), "description 0 64");  // failed before asking for the format
}

// ---------------------------------------------------------------------------------
// Real files through the WAVE reader.

TEST(LoadSample, NonAsciiPath) {
    TempDir dir;
    // The name holds multi-byte UTF-8 and a space, and the stored path must equal the input bytes.
    const std::string path = dir.Write("pr\xC3\xB8ve \xE2\x99\xAA.wav", ToneFile());
    CSoundSample s;
    EXPECT_EQ(LoadSample(&s, path, kRate, kDigit, kTaps, kLow), S_OK);
    EXPECT_EQ(s.m_path, path);
}

TEST(LoadSample, ToneIsPreparedWithExpectedPower) {
    TempDir dir;
    const std::string path = dir.Write("tone.wav", ToneFile());
    CSoundSample s;
    s.m_id = 12;
    ASSERT_EQ(LoadSample(&s, path, kRate, kDigit, kTaps, kLow), S_OK);
    EXPECT_EQ(s.m_path, path);
    // 2^kDigit = 2^9 = 512 samples is the interval length L.
    EXPECT_EQ(s.m_length, 512u);
    EXPECT_EQ(s.m_id, 12);
    EXPECT_EQ(s.m_active, 1);
    // A 0.5 full-scale sine well above the corner: mean square 0.125 over 512 samples.
    EXPECT_NEAR(s.m_power, 0.125 * 512, 0.05 * 0.125 * 512);
}

// The file's rate equals the detection rate; the converter still runs (its half-sample
// interpolation shows in the result).
TEST(LoadSample, FileAtDetectionRateStillGoesThroughConverter) {
    const auto tone = Sine(2000, 440, kRate, 0.5);
    TempDir dir;
    const std::string path =
        dir.Write("tone.wav", SimpleWav(FormatBody(1, 1, kRate, 16), Pcm16(tone)));
    CSoundSample loaded, converted, unconverted;
    // Three records: the loader's, and the hand chain with and without conversion; because these
    // two hand results differ, matching only the converted one shows the converter was not
    // skipped.
    ASSERT_EQ(LoadSample(&loaded, path, kRate, kDigit, kTaps, kLow), S_OK);
    ASSERT_EQ(PrepareByHand(&converted, Scaled16(tone), kRate), S_OK);
    ASSERT_EQ(PrepareByHand(&unconverted, Scaled16(tone), kRate, kDigit, false), S_OK);
    EXPECT_TRUE(SameSpectrum(loaded, converted));
    EXPECT_EQ(loaded.m_power, converted.m_power);
    EXPECT_FALSE(SameSpectrum(loaded, unconverted));
}

// 44100 Hz 8-bit file to 8000 Hz: rates passed the right way round, 8-bit decoding.
TEST(LoadSample, EightBitFileAtOtherRate) {
    std::vector<std::uint8_t> pcm;
    std::vector<double> decoded;
    for (int n = 0; n < 11025; ++n) {
        // 8-bit WAVE samples are unsigned around 128; amplitude 90 keeps them within 38..218, so
        // no value is clipped.
        const auto v = static_cast<std::uint8_t>(
            128 + std::lround(90 * std::sin(2 * M_PI * 700 * n / 44100.0)));
        pcm.push_back(v);
        // The decoding the loader must match exactly: subtract 128 and divide by 128.
        decoded.push_back((v - 128) / 128.0);
    }
    TempDir dir;
    const std::string path =
        dir.Write("eight.wav", SimpleWav(FormatBody(1, 1, 44100, 8), Pcm8(pcm)));
    CSoundSample loaded, byHand;
    ASSERT_EQ(LoadSample(&loaded, path, kRate, kDigit, kTaps, kLow), S_OK);
    ASSERT_EQ(PrepareByHand(&byHand, decoded, 44100), S_OK);
    EXPECT_TRUE(SameSpectrum(loaded, byHand));
    EXPECT_EQ(loaded.m_power, byHand.m_power);
}

TEST(LoadSample, StereoUsesFirstChannel) {
    // The right channel differs from the left in both frequency and amplitude, so any trace of it
    // in the result would break the equality with the left-only mono file.
    const auto left = Sine(2000, 440, kRate, 0.5);
    const auto right = Sine(2000, 1300, kRate, 0.9);
    TempDir dir;
    const std::string stereo = dir.Write(
        "stereo.wav", SimpleWav(FormatBody(1, 2, kRate, 16), Pcm16(Interleave(left, right))));
    const std::string mono =
        dir.Write("left.wav", SimpleWav(FormatBody(1, 1, kRate, 16), Pcm16(left)));
    CSoundSample a, b;
    ASSERT_EQ(LoadSample(&a, stereo, kRate, kDigit, kTaps, kLow), S_OK);
    ASSERT_EQ(LoadSample(&b, mono, kRate, kDigit, kTaps, kLow), S_OK);
    EXPECT_TRUE(SameSpectrum(a, b));
    EXPECT_EQ(a.m_power, b.m_power);
}

// Only the first L converted samples count: silence then tone fails, tone then silence passes.
TEST(LoadSample, OnlyFirstIntervalCounts) {
    // quietFirst has 800 zeros, more than L = 512, before a 4000-sample tone; loudFirst has 600
    // tone samples and is padded with zeros to 5000.
    std::vector<std::int16_t> quietFirst(800, 0), loudFirst = Sine(600, 440, kRate, 0.5);
    const auto tone = Sine(4000, 440, kRate, 0.5);
    quietFirst.insert(quietFirst.end(), tone.begin(), tone.end());
    loudFirst.resize(5000, 0);
    TempDir dir;
    const std::string a =
        dir.Write("quiet.wav", SimpleWav(FormatBody(1, 1, kRate, 16), Pcm16(quietFirst)));
    const std::string b =
        dir.Write("loud.wav", SimpleWav(FormatBody(1, 1, kRate, 16), Pcm16(loudFirst)));
    CSoundSample s, t;
    EXPECT_EQ(LoadSample(&s, a, kRate, kDigit, kTaps, kLow), E_FAIL);
    EXPECT_FALSE(s.m_spectrum);
    EXPECT_EQ(s.m_length, 512u);  // kept after a failed level test
    EXPECT_LT(s.m_power, 1e-6);
    EXPECT_EQ(LoadSample(&t, b, kRate, kDigit, kTaps, kLow), S_OK);
}

// 150 samples of a 0.3 sine: mean square 0.045 of its own, but 6.75 < 0.0025 * 4096.
TEST(LoadSample, ShortSampleFailsAgainstFullIntervalBound) {
    const auto shortTone = Sine(150, 440, kRate, 0.3);
    TempDir dir;
    const std::string path =
        dir.Write("short.wav", SimpleWav(FormatBody(1, 1, kRate, 16), Pcm16(shortTone)));
    CSoundSample s, t;
    EXPECT_EQ(LoadSample(&s, path, kRate, 12, kTaps, kLow), E_FAIL);
    // Power lies between 4.0 and the bound of 10.24, so it is the full-interval bound, not
    // silence, that fails this load.
    EXPECT_GT(s.m_power, 4.0);
    EXPECT_LT(s.m_power, 10.24);
    EXPECT_EQ(LoadSample(&t, path, kRate, 7, kTaps, kLow), S_OK);  // bound 0.32 for L = 128
}

TEST(LoadSample, SilenceFailsWithoutSpectrum) {
    TempDir dir;
    const std::string path = dir.Write(
        "silence.wav",
        SimpleWav(FormatBody(1, 1, kRate, 16), Pcm16(std::vector<std::int16_t>(3000, 0))));
    CSoundSample s;
    EXPECT_EQ(LoadSample(&s, path, kRate, kDigit, kTaps, kLow), E_FAIL);
    EXPECT_FALSE(s.m_spectrum);
    EXPECT_TRUE(s.m_path.empty());
}

// A successful load followed by a failed one must drop the old spectrum and path, set m_active
// back to 1 and m_power to -10.0. The four-byte file holding only "RIFF" is too short for the WAVE
// reader.
TEST(LoadSample, FailedReloadClearsAPreparedRecord) {
    TempDir dir;
    const std::string good = dir.Write("tone.wav", ToneFile());
    const std::string bad = dir.Write("bad.wav", Bytes{'R', 'I', 'F', 'F'});
    CSoundSample s;
    ASSERT_EQ(LoadSample(&s, good, kRate, kDigit, kTaps, kLow), S_OK);
    s.m_active = 0;
    EXPECT_EQ(LoadSample(&s, bad, kRate, kDigit, kTaps, kLow), E_FAIL);
    EXPECT_FALSE(s.m_spectrum);
    EXPECT_TRUE(s.m_path.empty());
    EXPECT_EQ(s.m_power, -10.0);
    EXPECT_EQ(s.m_active, 1);
}

struct LayoutRefusal {
    const char* name;
    Bytes format;
};

void PrintTo(const LayoutRefusal& c, std::ostream* os) {
    *os << c.name;
}

class LoadSampleLayoutTest : public ::testing::TestWithParam<LayoutRefusal> {};

TEST_P(LoadSampleLayoutTest, DecodingRefusesLayout) {
    TempDir dir;
    // 12000 bytes of 0x40 give enough frames for an interval at each of these layouts, so the
    // refusal comes from the format and not from length or level.
    const std::string path = dir.Write("x.wav", SimpleWav(GetParam().format, Bytes(12000, 0x40)));
    CSoundSample s;
    EXPECT_EQ(LoadSample(&s, path, kRate, kDigit, kTaps, kLow), E_INVALIDARG);
    EXPECT_FALSE(s.m_spectrum);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, LoadSampleLayoutTest,
    ::testing::Values(LayoutRefusal{"TwentyFourBit", FormatBody(1, 1, kRate, 24)},
                      LayoutRefusal{"Float", FormatBody(3, 1, kRate, 32)},
                      LayoutRefusal{"ExtensibleSixteenBit", ExtensibleFormatBody(1, kRate, 16)},
                      LayoutRefusal{"FourBitAdpcmLike", FormatBody(1, 1, kRate, 4)}),
    [](const auto& info) { return std::string(info.param.name); });

// A data chunk announcing far more than the file holds: only the bytes present are
// allocated, read and decoded, so the result equals that of an honest file.
TEST(LoadSample, FileShorterThanAnnouncedDecodesWhatIsThere) {
    const auto tone = Sine(3000, 440, kRate, 0.5);
    Bytes body = Pcm16(tone);
    body.push_back(0x7F);  // a trailing partial frame is ignored
    TempDir dir;
    const std::string honest =
        dir.Write("honest.wav", SimpleWav(FormatBody(1, 1, kRate, 16), Pcm16(tone)));
    // The body is 6001 bytes (3000 frames of two bytes plus one), so 6004 is announced just past
    // it, while a billion and the 32-bit maximum far exceed the file.
    for (std::uint32_t announced : {6002u + 2u, 1000000000u, 0xFFFFFFFFu}) {
        const std::string path = dir.Write("liar.wav", Riff({{"fmt ", FormatBody(1, 1, kRate, 16)},
                                                             {"data", body, announced, false}}));
        CSoundSample a, b;
        std::size_t largest;
        HRESULT hr;
        {
            // This probe has no limit and only records; keeping Largest under 1 MiB shows the
            // buffers were sized from the bytes present.
            CAllocationProbe probe;
            hr = LoadSample(&a, path, kRate, kDigit, kTaps, kLow);
            largest = probe.Largest();
        }
        ASSERT_EQ(hr, S_OK) << announced;
        ASSERT_EQ(LoadSample(&b, honest, kRate, kDigit, kTaps, kLow), S_OK);
        EXPECT_TRUE(SameSpectrum(a, b)) << announced;
        EXPECT_EQ(a.m_power, b.m_power);
        EXPECT_LT(largest, 1u << 20) << "allocation follows the header, not the file";
    }
}

TEST(LoadSample, AllocationFailuresGiveOutOfMemory) {
    TempDir dir;
    const std::string path = dir.Write(
        "long.wav", SimpleWav(FormatBody(1, 1, kRate, 16), Pcm16(Sine(100000, 440, kRate, 0.5))));
    // The 200000 raw bytes, the 800000-byte decoded buffer, the converter's arrays.
    for (std::size_t limit : {150000u, 500000u}) {
        CSoundSample s;
        HRESULT hr;
        {
            // 150000 refuses the 200000-byte raw read; 500000 lets that read through but refuses
            // the 800000-byte decoded buffer, so both allocation sites are exercised.
            CAllocationProbe probe(limit);
            hr = LoadSample(&s, path, kRate, kDigit, kTaps, kLow);
        }
        EXPECT_EQ(hr, E_OUTOFMEMORY) << limit;
        EXPECT_FALSE(s.m_spectrum);
    }
}

}  // namespace

namespace {

// Only the converted values the analysis uses are made, and they are the values that
// converting the whole reference gives: at rates below, at and above the detection
// rate, down to a reference declaring 1 Hz.
TEST(LoadSample, ConvertsOnlyTheValuesItUsesBitForBit) {
    for (const std::uint32_t fileRate : {1u, 3u, 100u, 4000u, 8000u, 11025u, 44100u, 96000u}) {
        SCOPED_TRACE(fileRate);
        // Enough source values for several intervals at every rate, but never more than
        // 2000 (at 1 Hz these alone convert to 16 million values).
        const std::size_t count =
            std::min<std::size_t>(2000, 3 * 512 * static_cast<std::size_t>(fileRate) / kRate + 64);
        std::vector<std::int16_t> values(count);
        std::uint32_t seed = fileRate;
        for (auto& v : values) {
            // A linear congruential step seeded with the rate gives repeatable values; the top 16
            // bits minus 32768 cover the whole int16 range.
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<std::int16_t>(static_cast<int>(seed >> 16) - 32768);
        }
        TempDir dir;
        const std::string path =
            dir.Write("ref.wav", SimpleWav(FormatBody(1, 1, fileRate, 16), Pcm16(values)));
        CSoundSample loaded, byHand;
        // The hand chain converts the whole input, and the loader must return the same result as
        // it does.
        const HRESULT expected = PrepareByHand(&byHand, Scaled16(values), fileRate);
        EXPECT_EQ(LoadSample(&loaded, path, kRate, kDigit, kTaps, kLow), expected);
        EXPECT_TRUE(SameSpectrum(loaded, byHand));
        EXPECT_EQ(loaded.m_power, byHand.m_power);
    }
}

// A 44 KB reference declaring 1 Hz would convert to 176 million values; only the
// interval's 512 are made, in small steps.
TEST(LoadSample, AReferenceAtOneHertzNeedsLittleMemory) {
    TempDir dir;
    const std::string path =
        dir.Write("slow.wav", SimpleWav(FormatBody(1, 1, 1, 16), Pcm16(Sine(22000, 0.1, 1, 0.5))));
    CSoundSample loaded;
    CAllocationProbe probe;
    // The result is not checked, only the peak single request: 4 MiB is far below the roughly 1.4
    // GB that 176 million doubles would need.
    LoadSample(&loaded, path, kRate, kDigit, kTaps, kLow);
    EXPECT_LT(probe.Largest(), std::size_t{4} << 20);
}

}  // namespace
