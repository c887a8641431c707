// The manifest's parts: its lines as JSON, the hash of a scan's references, the
// writer's mending of a line cut short, and reading back which recordings are done.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "scan/json_value.h"
#include "scan/manifest_reader.h"
#include "scan/manifest_writer.h"
#include "scan/scan_identity.h"
#include "support/wav_builder.h"

namespace {

// Reads in binary mode so that the expected texts below must match byte for byte, line ends
// included.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Truncates, so each case starts from exactly `text`; the temporary stream is flushed and closed
// at the end of this statement, before anything reopens the file.
void Put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Every identity has the same numbers, channel and reference and differs only in `hash`. The
// reference path's quotes make the writer escape them.
ScanIdentity Identity(std::uint64_t hash) {
    ScanIdentity identity;
    identity.numbers = {{"threshold", 65}, {"sample_rate", 8000}};
    identity.channel = "first";
    identity.references = {{"ref \"1\".wav", 0x0123456789abcdefull}};
    identity.hash = hash;
    return identity;
}

// 16000 frames at 8000 Hz, which the line written for it gives as duration_seconds "2.000000".
RecordingOutcome Scanned(const std::string& path) {
    return {.path = path, .frames = 16000, .sampleRate = 8000, .events = 2};
}

TEST(Fnv1a64, PublishedValues) {
    EXPECT_EQ(Fnv1a64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(Fnv1a64("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(Fnv1a64("foobar"), 0x85944171f73967e8ull);
    // Piece by piece is the whole.
    EXPECT_EQ(Fnv1a64("bar", Fnv1a64("foo")), Fnv1a64("foobar"));
    // Always 16 lowercase digits, zero-padded; the manifest's "scan" member uses this form, so
    // 0xfeed is written as "000000000000feed".
    EXPECT_EQ(HexDigits(0x85944171f73967e8ull), "85944171f73967e8");
    EXPECT_EQ(HexDigits(1), "0000000000000001");
}

TEST(JsonValue, ReadsWhatTheWriterWritesAndNothingCutShort) {
    // Two-byte UTF-8 letters, a quote, a backslash and a tab, each of which must be escaped by the
    // writer and restored by the parser.
    RecordingOutcome outcome = Scanned("dir/\xc3\xa9t\xc3\xa9 \"7\"\\\t.wav");
    outcome.kind = RecordingOutcome::Kind::Damaged;
    outcome.damage = "damaged: the data chunk announces 64000 bytes, the file holds 24000";
    const std::string line = FormatManifestLine(outcome, Identity(0xfeed));
    const std::optional<JsonValue> value = ParseJson(line);
    ASSERT_TRUE(value) << line;
    EXPECT_EQ(value->StringMember("path"), outcome.path);
    EXPECT_EQ(value->StringMember("outcome"), "damaged");
    EXPECT_EQ(value->StringMember("scan"), "000000000000feed");
    EXPECT_EQ(value->Member("duration_seconds")->text, "2.000000");
    // 40000 is the 64000 bytes announced less the 24000 held, as named in the damage text.
    EXPECT_EQ(value->Member("damage")->Member("lost_bytes")->text, "40000");
    EXPECT_EQ(value->Member("references")->elements.at(0).StringMember("path"), "ref \"1\".wav");
    // Each written line begins with kManifestLineStart.
    EXPECT_EQ(line.rfind(kManifestLineStart, 0), 0u);
    // Every line cut short, as a killed write leaves it, is no JSON value.
    for (std::size_t n = 0; n < line.size(); ++n) {
        // Every proper prefix, including the empty one, must fail, so a truncated last line can
        // never be read as a record.
        EXPECT_FALSE(ParseJson(line.substr(0, n))) << line.substr(0, n);
    }
}

TEST(JsonValue, ValuesAndRefusals) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"{}", true},
        {" [1, -2.5e+3, 0, true, false, null, \"\\u00e9\\ud83d\\ude00\"] ", true},
        {"{\"a\":{\"b\":[{}]}}", true},
        {"", false},
        {"01", false},
        {"1.", false},
        {"{\"a\":1,}", false},
        {"[1 2]", false},
        {"\"tab\there\"", false},
        {"\"\\x\"", false},
        {"{} {}", false},
        {"tru", false},
    };
    // The refusals cover a leading zero, a bare trailing dot, a trailing comma, a missing comma, a
    // raw tab in a string, an unknown escape, two values and a cut-off literal.
    for (const auto& c : cases) EXPECT_EQ(ParseJson(c.text).has_value(), c.valid) << c.text;
    const std::optional<JsonValue> emoji = ParseJson("\"\\u00e9\\ud83d\\ude00\"");
    ASSERT_TRUE(emoji);
    EXPECT_EQ(emoji->text, "\xc3\xa9\xf0\x9f\x98\x80");
    // Nesting is accepted to a depth of 64 and refused at 65.
    EXPECT_TRUE(ParseJson(std::string(64, '[') + std::string(64, ']')));
    EXPECT_FALSE(ParseJson(std::string(65, '[') + std::string(65, ']')));
}

// Opening a manifest to append: a last line cut short is cut off, one whole but for its
// line end is ended, anything else at the end is refused and left alone.
TEST(ManifestWriter, MendsALastLineCutShortAndRefusesOtherFiles) {
    wavtest::TempDir dir;
    const std::string a = FormatManifestLine(Scanned("a.wav"), Identity(7)) + "\n";
    const std::string b = FormatManifestLine(Scanned("b.wav"), Identity(7)) + "\n";
    const std::string c = FormatManifestLine(Scanned("c.wav"), Identity(7)) + "\n";
    const struct {
        const char* name;
        std::string before;
        bool opens;
        std::string after;  // once c.wav's line is recorded
    } cases[] = {
        {"new", "", true, c},
        {"whole", a + b, true, a + b + c},
        {"cut in a line", a + b.substr(0, 40), true, a + c},
        {"cut in its start", a + b.substr(0, 3), true, a + c},
        {"cut before the line end", a + b.substr(0, b.size() - 1), true, a + b + c},
        {"other text", a + "notes", false, a + "notes"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string path = dir.File("m.jsonl");
        // Removed first so that the "new" case finds no file; the result is ignored, since the
        // file may not exist yet.
        std::remove(path.c_str());
        if (!k.before.empty()) Put(path, k.before);
        // One scan identity throughout, so every line appended carries the same "scan" hash.
        CManifestWriter writer(Identity(7), nullptr);
        std::string error;
        ASSERT_EQ(writer.Open(path, &error), k.opens) << error;
        if (k.opens) {
            writer.Record(Scanned("c.wav"));
            EXPECT_TRUE(writer.Close(&error)) << error;
        } else {
            // A refused file must also be left unchanged, which the comparison below checks.
            EXPECT_EQ(error, path + ": does not end in a manifest line; not appending to it");
        }
        EXPECT_EQ(Slurp(path), k.after);
    }
}

// Reading back: the recordings scanned by this scan, those scanned by another only, a
// last line cut short ignored, a foreign line refused; "-" is never taken as done.
TEST(ManifestReader, TellsWhatIsDoneAndWhatIsLeft) {
    wavtest::TempDir dir;
    auto line = [](const std::string& path, RecordingOutcome::Kind kind, std::uint64_t scan) {
        RecordingOutcome outcome = Scanned(path);
        outcome.kind = kind;
        return FormatManifestLine(outcome, Identity(scan)) + "\n";
    };
    using Kind = RecordingOutcome::Kind;
    // The blank line and the cut e.wav line are not counted among the six lines. Of the listed
    // paths, a.wav and d.wav are done by scan 1, b.wav is damaged, and c.wav was scanned only by
    // scan 2.
    const std::string text = line("a.wav", Kind::Scanned, 1) + line("b.wav", Kind::Damaged, 1) +
                             line("c.wav", Kind::Scanned, 2) + line("d.wav", Kind::Scanned, 2) +
                             line("d.wav", Kind::Scanned, 1) + line("-", Kind::Scanned, 1) + "\n" +
                             line("e.wav", Kind::Scanned, 1).substr(0, 50);
    const std::string path = dir.File("m.jsonl");
    Put(path, text);
    ManifestContents contents;
    std::string error;
    ASSERT_TRUE(ReadManifest(path, 1, &contents, &error)) << error;
    EXPECT_EQ(contents.lines, 6u);
    const ResumedList left =
        RemainingRecordings({"a.wav", "b.wav", "c.wav", "d.wav", "-", "e.wav"}, contents);
    // "-" stays to be scanned even though a line for it exists, and e.wav stays because its line
    // is cut short.
    EXPECT_EQ(left.remaining, (std::vector<std::string>{"b.wav", "c.wav", "-", "e.wav"}));
    EXPECT_EQ(left.done, 2u);
    EXPECT_EQ(left.rescanned, 1u);  // c.wav

    // A manifest that does not exist reads as empty rather than as an error.
    EXPECT_TRUE(ReadManifest(dir.File("none.jsonl"), 1, &contents, &error)) << error;
    EXPECT_EQ(contents.lines, 0u);

    Put(path,
        line("a.wav", Kind::Scanned, 1) + "{\"path\":\"x\"}\n" + line("b.wav", Kind::Scanned, 1));
    // A well-formed JSON line without the manifest's members refuses the whole file, naming its
    // line number.
    EXPECT_FALSE(ReadManifest(path, 1, &contents, &error));
    EXPECT_EQ(error, path +
                         ": line 2: not a manifest line (path, outcome and scan); not resuming "
                         "from it");
    // A directory cannot be read as a manifest.
    EXPECT_FALSE(ReadManifest(dir.Path(), 1, &contents, &error));
}

}  // namespace
