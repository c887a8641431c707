// The settings store over small registry files: which files load and to what,
// the string and number rules, and writing the six numbers back.
#include "workflow/settings_store.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "registry/registry_key.h"
#include "registry_test_support.h"

namespace {

// The stored parameters in the order the store writes them, the rest at defaults.
WaveSettings Stored(std::int32_t analysisDigit, std::int32_t sampleRate, std::int32_t lowFrequency,
                    std::int32_t lowPassFilterSize, std::int32_t powerRecalcRate,
                    std::int32_t threshold, std::string deviceName = "Merrow Output 1 B1",
                    std::string samplePath = "") {
    // Starts from a default WaveSettings, so any field not set below keeps its default value.
    WaveSettings s;
    s.analysisDigit = analysisDigit;
    s.sampleRate = sampleRate;
    s.lowFrequency = lowFrequency;
    s.lowPassFilterSize = lowPassFilterSize;
    s.powerRecalcRate = powerRecalcRate;
    s.threshold = threshold;
    // The two strings are taken by value and moved in, so a caller passing a temporary pays for no
    // extra copy.
    s.deviceName = std::move(deviceName);
    s.samplePath = std::move(samplePath);
    return s;
}

// Doubled backslashes in the C++ literal become single backslashes in the file; the trigger
// section is sub-key 0 beneath this Wave key.
const std::string kBaseSection = "[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\Pelmora\\Wave]\n";
const std::string kTriggerSection = "[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\Pelmora\\Wave\\0]\n";
// The smallest valid base key: one trigger, given as a quoted REG_SZ.
const std::string kMinimalBase = "\"TriggersCount\"=\"1\"\n";
// Four backslashes in the literal become two in the file, which the .reg syntax reads as one,
// giving C:\s.wav, the path every Loads case expects unless its change says otherwise.
const std::string kMinimalTrigger = "\"SamplesCount\"=\"1\"\n\"Sample0\"=\"C:\\\\s.wav\"\n";

// One row of the parameterized load test, named by label.
struct LoadCase {
    const char* label;
    std::string base;     // value lines of the Wave key
    std::string trigger;  // value lines of its sub-key 0
    // Changes to the defaults (with path C:\s.wav) that the load yields; null
    // when the load must fail.
    std::function<void(WaveSettings&)> expect;
};

// Test names carry the label; keep gtest from dumping the bytes.
void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.label;
}

// The default change does nothing, so a case built without one expects exactly the defaults plus
// the minimal sample path; a non-null expect is what marks the case as one that must succeed.
LoadCase Loads(
    const char* label, std::string base, std::string trigger,
    std::function<void(WaveSettings&)> change = [](WaveSettings&) {}) {
    return {label, std::move(base), std::move(trigger), std::move(change)};
}
// A null expect is how the test body knows the load must return an empty optional.
LoadCase Fails(const char* label, std::string base, std::string trigger) {
    return {label, std::move(base), std::move(trigger), nullptr};
}

// A REG_SZ value of given characters written as hex(1), for lengths the quoted
// form does not make plain.
std::string HexString(const char* name, std::size_t chars, bool terminated) {
    // hex(1) is the .reg form of a REG_SZ given as raw bytes, which lets a case control the exact
    // length and terminator.
    std::string line = std::string("\"") + name + "\"=hex(1):";
    // Each character takes two bytes, so chars characters make 2 × chars bytes before the ending.
    for (std::size_t i = 0; i < chars; ++i) line += "61,00,";
    // Terminated adds a two-byte zero after chars characters; unterminated adds one more character
    // instead. For example, HexString("Sample0", 3, false) gives four characters with no zero at
    // all, which Sample0Unterminated expects to fail.
    line += terminated ? "00,00" : "61,00";
    return line + "\n";
}

// Joins the registry folder fixture, which supplies m_file, with gtest's parameter interface.
class SettingsLoad : public RegistryFolderTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(SettingsLoad, FromASmallRegistryFile) {
    const LoadCase& c = GetParam();
    std::string text = "Windows Registry Editor Version 5.00\n\n";
    // The "-" marker drops a section header entirely, while an empty string still writes the
    // header with no values. So TriggersCountMissing has the key without the value, unlike
    // NoWaveKey, where the key is absent.
    if (c.base != "-") text += kBaseSection + c.base + "\n";
    if (c.trigger != "-") text += kTriggerSection + c.trigger + "\n";
    // The write tests build their files with Utf16File instead, so the loader is fed text built
    // both ways.
    WriteBytes(m_file, ToBytes(text));

    // The load reads back whatever was just written to m_file.
    const std::optional<WaveSettings> loaded = LoadSettings();
    // A null expect means the load must fail; returning here skips the equality check.
    if (!c.expect) {
        EXPECT_FALSE(loaded.has_value());
        return;
    }
    // Expected values are the defaults plus the minimal path, then the case's changes. Each case
    // therefore lists only what differs.
    WaveSettings expected;
    expected.samplePath = "C:\\s.wav";
    c.expect(expected);
    // ASSERT rather than EXPECT, so the dereference below never runs on an empty optional.
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, expected);
}

// Appends extra lines after TriggersCount=1, so the base key stays valid apart from the line under
// test.
std::string With(const std::string& lines) {
    return kMinimalBase + lines;
}
// Supplies only SamplesCount=1. The caller adds Sample0 itself, which lets cases vary it or leave
// it out.
std::string Trigger(const std::string& lines) {
    return "\"SamplesCount\"=\"1\"\n" + lines;
}

// The cases show two kinds of bad number. A value of the wrong type or byte shape (dword, odd
// length, unterminated) counts as missing and keeps the default. A proper string whose parsed
// value is out of range fails the whole load. Trailing text is dropped, not rejected: "12abc"
// leaves the default unchanged while "14xyz" gives 14. For LowFrequencyHalfOfMaxPlusOne, twice
// 1073741824 is 2147483648, one past INT_MAX, so the check must not overflow. The final lambda
// names each test after its label.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsLoad,
    ::testing::Values(
        Loads("Minimal", kMinimalBase, kMinimalTrigger), Fails("NoFile", "-", "-"),
        Fails("NoWaveKey", "-", kMinimalTrigger), Fails("NoTriggerKey", kMinimalBase, "-"),
        Fails("TriggersCountMissing", "", kMinimalTrigger),
        Fails("TriggersCountEmpty", "\"TriggersCount\"=\"\"\n", kMinimalTrigger),
        Fails("TriggersCountZero", "\"TriggersCount\"=\"0\"\n", kMinimalTrigger),
        Fails("TriggersCountDword", "\"TriggersCount\"=dword:00000001\n", kMinimalTrigger),
        Fails("TriggersCountOddBytes", "\"TriggersCount\"=hex(1):31,00,00\n", kMinimalTrigger),
        Fails("SamplesCountMissing", kMinimalBase, "\"Sample0\"=\"x\"\n"),
        Fails("SamplesCountEmpty", kMinimalBase, "\"SamplesCount\"=\"\"\n\"Sample0\"=\"x\"\n"),
        Fails("SamplesCountZero", kMinimalBase, "\"SamplesCount\"=\"0\"\n\"Sample0\"=\"x\"\n"),
        Fails("Sample0Missing", kMinimalBase, "\"SamplesCount\"=\"1\"\n"),
        Fails("Sample0Dword", kMinimalBase, Trigger("\"Sample0\"=dword:00000001\n")),
        Loads("AnalysisDigitDwordIsMissing", With("\"AnalysisDigit\"=dword:0000000a\n"),
              kMinimalTrigger),
        Loads("AnalysisDigitOddBytesIsMissing", With("\"AnalysisDigit\"=hex(1):31,00,35\n"),
              kMinimalTrigger),
        Loads("AnalysisDigitUnterminatedIsMissing", With("\"AnalysisDigit\"=hex(1):31,00,35,00\n"),
              kMinimalTrigger),
        Loads("AnalysisDigitExpandString", With("\"AnalysisDigit\"=hex(2):31,00,35,00,00,00\n"),
              kMinimalTrigger, [](WaveSettings& s) { s.analysisDigit = 15; }),
        Fails("AnalysisDigitLetters", With("\"AnalysisDigit\"=\"abc\"\n"), kMinimalTrigger),
        Loads("AnalysisDigitTrailingLetters", With("\"AnalysisDigit\"=\"12abc\"\n"),
              kMinimalTrigger),
        Loads("AnalysisDigit14Letters", With("\"AnalysisDigit\"=\"14xyz\"\n"), kMinimalTrigger,
              [](WaveSettings& s) { s.analysisDigit = 14; }),
        Loads("AnalysisDigitSpacesAndSign", With("\"AnalysisDigit\"=\" \t+15\"\n"), kMinimalTrigger,
              [](WaveSettings& s) { s.analysisDigit = 15; }),
        Loads("AnalysisDigitSaturates", With("\"AnalysisDigit\"=\"99999999999\"\n"),
              kMinimalTrigger, [](WaveSettings& s) { s.analysisDigit = INT_MAX; }),
        Fails("AnalysisDigitZero", With("\"AnalysisDigit\"=\"0\"\n"), kMinimalTrigger),
        Fails("SampleRateZero", With("\"SampleRate\"=\"0\"\n"), kMinimalTrigger),
        Fails("SampleRateBelowTwiceDefaultLow", With("\"SampleRate\"=\"100\"\n"), kMinimalTrigger),
        Loads("SampleRateTwiceDefaultLow", With("\"SampleRate\"=\"150\"\n"), kMinimalTrigger,
              [](WaveSettings& s) { s.sampleRate = 150; }),
        Loads("SampleRateWithLowFrequency",
              With("\"SampleRate\"=\"100\"\n\"LowFrequency\"=\"50\"\n"), kMinimalTrigger,
              [](WaveSettings& s) { s.sampleRate = 100, s.lowFrequency = 50; }),
        Loads("LowFrequencyMinusZero", With("\"LowFrequency\"=\"-0\"\n"), kMinimalTrigger,
              [](WaveSettings& s) { s.lowFrequency = 0; }),
        Fails("LowFrequencyNegative", With("\"LowFrequency\"=\"-1\"\n"), kMinimalTrigger),
        Fails("LowFrequencySaturatedNegative", With("\"LowFrequency\"=\"-99999999999\"\n"),
              kMinimalTrigger),
        // Twice a saturated frequency must not wrap around and pass the test.
        Fails("LowFrequencyTwiceOverflows",
              With("\"SampleRate\"=\"99999999999\"\n\"LowFrequency\"=\"99999999999\"\n"),
              kMinimalTrigger),
        Fails("LowFrequencyHalfOfMaxPlusOne",
              With("\"SampleRate\"=\"2147483647\"\n\"LowFrequency\"=\"1073741824\"\n"),
              kMinimalTrigger),
        Fails("LowPassFilterSizeZero", With("\"LowPassFilterSize\"=\"0\"\n"), kMinimalTrigger),
        Fails("PowerRecalcRateZero", With("\"PowerRecalcRate\"=\"0\"\n"), kMinimalTrigger),
        Loads("Threshold100", With("\"Threshold\"=\"100\"\n"), kMinimalTrigger,
              [](WaveSettings& s) { s.threshold = 100; }),
        Loads("Threshold0", With("\"Threshold\"=\"0\"\n"), kMinimalTrigger,
              [](WaveSettings& s) { s.threshold = 0; }),
        Fails("Threshold101", With("\"Threshold\"=\"101\"\n"), kMinimalTrigger),
        Fails("ThresholdMinus1", With("\"Threshold\"=\"-1\"\n"), kMinimalTrigger),
        Loads(
            "AllNumbers",
            With("\"AnalysisDigit\"=\"10\"\n\"SampleRate\"=\"16000\"\n\"LowFrequency\"=\"120\"\n"
                 "\"LowPassFilterSize\"=\"31\"\n\"PowerRecalcRate\"=\"7\"\n\"Threshold\"=\"80\"\n"),
            kMinimalTrigger,
            [](WaveSettings& s) {
                // Replaces the whole struct but passes the current device name and path through,
                // so only the six numbers differ from the default expectation.
                s = Stored(10, 16000, 120, 31, 7, 80, s.deviceName, s.samplePath);
            }),
        Loads("DeviceNameEmpty", kMinimalBase,
              Trigger("\"DeviceName\"=\"\"\n\"Sample0\"=\"C:\\\\s.wav\"\n"),
              [](WaveSettings& s) { s.deviceName.clear(); }),
        Loads("DeviceNameZeroBytes", kMinimalBase,
              Trigger("\"DeviceName\"=hex(1):\n\"Sample0\"=\"C:\\\\s.wav\"\n"),
              [](WaveSettings& s) { s.deviceName.clear(); }),
        Loads("DeviceNameUnicode", kMinimalBase,
              Trigger("\"DeviceName\"=\"Micr\xc3\xb3\x66ono "
                      "\xf0\x9f\x8e\xa4\"\n\"Sample0\"=\"C:\\\\s.wav\"\n"),
              [](WaveSettings& s) { s.deviceName = "Micr\xc3\xb3\x66ono \xf0\x9f\x8e\xa4"; }),
        Loads(
            "DeviceNameExpandNotExpanded", kMinimalBase,
            Trigger("\"DeviceName\"=hex(2):25,00,55,00,25,00,00,00\n\"Sample0\"=\"C:\\\\s.wav\"\n"),
            [](WaveSettings& s) { s.deviceName = "%U%"; }),
        Loads("DeviceNameDwordIsMissing", kMinimalBase,
              Trigger("\"DeviceName\"=dword:00000001\n\"Sample0\"=\"C:\\\\s.wav\"\n")),
        Loads("Sample0Empty", kMinimalBase, Trigger("\"Sample0\"=\"\"\n"),
              [](WaveSettings& s) { s.samplePath.clear(); }),
        Loads("Sample0StopsAtInnerNul", kMinimalBase,
              Trigger("\"Sample0\"=hex(1):61,00,00,00,62,00,00,00\n"),
              [](WaveSettings& s) { s.samplePath = "a"; }),
        Loads("Sample0LongestThatFits", kMinimalBase, Trigger(HexString("Sample0", 1023, true)),
              [](WaveSettings& s) { s.samplePath = std::string(1023, 'a'); }),
        Fails("Sample0TooLong", kMinimalBase, Trigger(HexString("Sample0", 1024, true))),
        Fails("Sample0Unterminated", kMinimalBase, Trigger(HexString("Sample0", 3, false))),
        Loads("DeviceNameTooLongIsMissing", kMinimalBase,
              Trigger(HexString("DeviceName", 1024, true) + "\"Sample0\"=\"C:\\\\s.wav\"\n")),
        Loads("NamesWithoutCase", "\"triggerscount\"=\"1\"\n\"THRESHOLD\"=\"50\"\n",
              "\"samplescount\"=\"1\"\n\"SAMPLE0\"=\"C:\\\\s.wav\"\n",
              [](WaveSettings& s) { s.threshold = 50; })),
    [](const auto& info) { return std::string(info.param.label); });

// Key paths match in any case, and the older REGEDIT4 header is accepted too.
TEST_F(RegistryFolderTest, SettingsKeySpelledInAnyCaseLoads) {
    WriteBytes(
        m_file,
        ToBytes("REGEDIT4\n[hkey_local_machine\\SOFTWARE\\ORVANTA\\pelmora\\WAVE]\n" +
                kMinimalBase + "[HKEY_LOCAL_MACHINE\\software\\Orvanta\\Pelmora\\wave\\0]\n" +
                kMinimalTrigger));
    EXPECT_TRUE(LoadSettings().has_value());
}

// The rows show the parse rules. Leading whitespace and one sign are skipped. Digits are read up
// to the first non-digit. No digits gives 0. Results clamp at INT_MIN and INT_MAX instead of
// wrapping.
TEST(SettingsNumbers, ConvertAsABase10LongOf32Bits) {
    const struct {
        std::u16string text;
        std::int32_t value;
    } cases[] = {
        {u"", 0},
        {u"abc", 0},
        {u"-", 0},
        {u"42", 42},
        {u"  \t\n42", 42},
        {u"+7", 7},
        {u"-7", -7},
        {u"12abc", 12},
        {u"1 2", 1},
        {u"007", 7},
        {u"2147483647", INT_MAX},
        {u"2147483648", INT_MAX},
        {u"99999999999999999999999", INT_MAX},
        {u"-2147483648", INT_MIN},
        {u"-2147483649", INT_MIN},
        {u"-99999999999999999999999", INT_MIN},
        {u"\u0663", 0},  // digits are ASCII only
    };
    // Streams the expected value, so a failing row can be told apart.
    for (const auto& c : cases) EXPECT_EQ(ParseRegistryNumber(c.text), c.value) << c.value;
}

TEST_F(RegistryFolderTest, ReadRegistryStringChecksTypeCountAndTerminator) {
    RegistryKey key;
    ASSERT_EQ(key.Create("HKEY_LOCAL_MACHINE\\K"), ERROR_SUCCESS);
    // Count is in characters including the terminator; "ab" gives 3. The full and over rows put
    // the limit at 1024 characters with the terminator, so 1023 visible characters is the most
    // that fits.
    const struct {
        const char* name;
        std::uint32_t type;
        Bytes data;
        RegistryStatus status;
        std::uint32_t count;
        std::u16string text;
    } cases[] = {
        {"sz", REG_SZ, Sz("ab"), ERROR_SUCCESS, 3, u"ab"},
        {"expand", REG_EXPAND_SZ, Sz("%X%"), ERROR_SUCCESS, 4, u"%X%"},
        {"zero", REG_SZ, {}, ERROR_SUCCESS, 0, u""},
        {"odd", REG_SZ, {'a', 0, 0}, ERROR_INVALID_DATA, 0, u""},
        {"open", REG_SZ, {'a', 0}, ERROR_INVALID_DATA, 0, u""},
        {"dword", REG_DWORD, {1, 0, 0, 0}, ERROR_INVALID_DATA, 0, u""},
        {"multi", REG_MULTI_SZ, {'a', 0, 0, 0, 0, 0}, ERROR_INVALID_DATA, 0, u""},
        {"full", REG_SZ, Sz(std::string(1023, 'x')), ERROR_SUCCESS, 1024,
         std::u16string(1023, u'x')},
        {"over", REG_SZ, Sz(std::string(1024, 'x')), ERROR_MORE_DATA, 0, u""},
    };
    // All values are stored through raw SetValue first, so malformed shapes such as odd length or
    // no terminator reach the reader unchanged.
    for (const auto& c : cases)
        ASSERT_EQ(
            key.SetValue(c.name, c.type, c.data.data(), static_cast<std::uint32_t>(c.data.size())),
            ERROR_SUCCESS);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The '?' fill and count 99 expose a read that leaves its outputs untouched. Because c_str
        // stops at the first zero, the text check also proves a terminator was written, even for
        // the zero-byte value.
        std::u16string buffer(kRegistryStringChars, u'?');
        std::uint32_t count = 99;
        EXPECT_EQ(ReadRegistryString(key, c.name, buffer.data(), &count), c.status);
        // Only successful reads are checked for count and text; the failing rows make no claim
        // about them.
        if (c.status == ERROR_SUCCESS) {
            EXPECT_EQ(count, c.count);
            EXPECT_EQ(std::u16string(buffer.c_str()), c.text);
        }
    }
    std::u16string buffer(kRegistryStringChars, u'?');
    std::uint32_t count = 0;
    // A missing name gives ERROR_FILE_NOT_FOUND, distinct from the ERROR_INVALID_DATA of a value
    // with the wrong shape.
    EXPECT_EQ(ReadRegistryString(key, "absent", buffer.data(), &count), ERROR_FILE_NOT_FOUND);
}

class SettingsWrite : public RegistryFolderTest {};

TEST_F(SettingsWrite, ALoadReturnsTheWrittenNumbersAndTheOldStrings) {
    // The file carries an unrelated Other value, a DeviceName and Threshold=70. The test can then
    // show that the write replaces only its numbers and keeps everything else.
    WriteBytes(m_file, Utf16File("Windows Registry Editor Version 5.00\r\n\r\n" + kBaseSection +
                                 kMinimalBase + "\"Threshold\"=\"70\"\n\"Other\"=\"kept\"\n" +
                                 kTriggerSection + "\"DeviceName\"=\"Mic 2\"\n" + kMinimalTrigger));
    RegistryKey key;
    // OpenSettingsForWrite fills the caller's key and must report success before any write.
    ASSERT_TRUE(OpenSettingsForWrite(key));
    WriteSettingsValues(key, Stored(10, 16000, 100, 31, 50, 80));
    // WriteSettingsValues closes the key when done, which is why it is reopened before the second
    // write.
    EXPECT_FALSE(key.IsOpen());

    const std::optional<WaveSettings> loaded = LoadSettings();
    ASSERT_TRUE(loaded.has_value());
    // The numbers come from the write; the device name and path come from the original file.
    EXPECT_EQ(*loaded, Stored(10, 16000, 100, 31, 50, 80, "Mic 2", "C:\\s.wav"));

    // Each number is a REG_SZ of its "%d" text with the terminator: 2 x (length + 1) bytes.
    ASSERT_TRUE(OpenSettingsForWrite(key));
    // Negative, zero and INT_MAX values are written as plain decimal text, for example "-5".
    WriteSettingsValues(key, Stored(-5, 8000, 0, 63, 100, 2147483647));
    RegistryKey reader;
    ASSERT_EQ(reader.Open(kWaveSettingsKey), ERROR_SUCCESS);
    const struct {
        const char* name;
        std::string text;
    } expected[] = {{"AnalysisDigit", "-5"},
                    {"LowFrequency", "0"},
                    {"Threshold", "2147483647"},
                    {"TriggersCount", "1"},
                    {"Other", "kept"}};
    // Each value is queried once with null data to learn its size, then read. "2147483647" has 10
    // characters, so it takes 2 × 11 = 22 bytes. TriggersCount and Other are checked to show that
    // values the write does not own survive.
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        std::uint32_t type = 0, size = 0;
        ASSERT_EQ(reader.QueryValue(e.name, &type, nullptr, &size), ERROR_SUCCESS);
        Bytes data(size);
        ASSERT_EQ(reader.QueryValue(e.name, &type, data.data(), &size), ERROR_SUCCESS);
        EXPECT_EQ(type, REG_SZ);
        EXPECT_EQ(data, Sz(e.text));
        EXPECT_EQ(size, 2 * (e.text.size() + 1));
    }
}

// With no file present, writing creates an editor export holding only the Wave key and the six
// numbers in order, with CRLF line endings.
TEST_F(SettingsWrite, IntoNoFileCreatesAnEditorExport) {
    RegistryKey key;
    ASSERT_TRUE(OpenSettingsForWrite(key));
    WriteSettingsValues(key, Stored(12, 8000, 75, 63, 100, 65));
    EXPECT_EQ(ReadBytes(m_file),
              Utf16File("Windows Registry Editor Version 5.00\r\n"
                        "\r\n"
                        "[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\Pelmora\\Wave]\r\n"
                        "\"AnalysisDigit\"=\"12\"\r\n"
                        "\"SampleRate\"=\"8000\"\r\n"
                        "\"LowFrequency\"=\"75\"\r\n"
                        "\"LowPassFilterSize\"=\"63\"\r\n"
                        "\"PowerRecalcRate\"=\"100\"\r\n"
                        "\"Threshold\"=\"65\"\r\n"
                        "\r\n"));
    // No TriggersCount or sub-key 0 is written, so loading this file fails.
    EXPECT_FALSE(LoadSettings().has_value());  // the plug-in's counts are not written
}

// One number alone: the others keep whatever they held, even a missing one.
TEST_F(SettingsWrite, OneValueAloneLeavesTheOthersAsTheyWere) {
    // The loader would read "16000x" as 16000; a single-value write must leave the stored text
    // exactly as it was.
    WriteBytes(m_file,
               Utf16File("Windows Registry Editor Version 5.00\r\n\r\n" + kBaseSection +
                         kMinimalBase + "\"Threshold\"=\"70\"\n\"SampleRate\"=\"16000x\"\n" +
                         kTriggerSection + kMinimalTrigger));
    RegistryKey key;
    ASSERT_TRUE(OpenSettingsForWrite(key));
    // Unlike WriteSettingsValues, WriteSettingsValue returns a status and leaves the key open.
    // SamplesPerPixel is refused with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(WriteSettingsValue(key, ParameterId::Threshold, 42), ERROR_SUCCESS);
    EXPECT_EQ(WriteSettingsValue(key, ParameterId::SamplesPerPixel, 1), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(key.IsOpen());
    // The caller closes the key, since the single-value write keeps it open.
    key.Close();
    RegistryKey reader;
    ASSERT_EQ(reader.Open(kWaveSettingsKey), ERROR_SUCCESS);
    // Size starts as the buffer's byte length and comes back as the stored length; the resize
    // trims the buffer so it can be compared with Sz.
    std::uint32_t type = 0, size = 64;
    Bytes data(size);
    ASSERT_EQ(reader.QueryValue("Threshold", &type, data.data(), &size), ERROR_SUCCESS);
    data.resize(size);
    EXPECT_EQ(data, Sz("42"));
    // Reset, because the previous query replaced size with the byte length of "42".
    size = 64;
    data.assign(size, 0);
    ASSERT_EQ(reader.QueryValue("SampleRate", &type, data.data(), &size), ERROR_SUCCESS);
    data.resize(size);
    EXPECT_EQ(data, Sz("16000x"));
    // AnalysisDigit was never in the file, and writing Threshold alone does not add it.
    EXPECT_EQ(reader.QueryValue("AnalysisDigit", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

TEST_F(SettingsWrite, IntoAMalformedFileOpensNothingAndChangesNothing) {
    // "hex:zz" is not valid hex, so the file cannot be parsed.
    const Bytes bad =
        ToBytes("Windows Registry Editor Version 5.00\n" + kBaseSection + "\"Threshold\"=hex:zz\n");
    WriteBytes(m_file, bad);
    RegistryKey key;
    // Open fails, the key stays closed, and the file bytes are unchanged: opening neither rewrites
    // nor repairs a file it cannot read.
    EXPECT_FALSE(OpenSettingsForWrite(key));
    EXPECT_FALSE(key.IsOpen());
    EXPECT_EQ(ReadBytes(m_file), bad);
}

}  // namespace
