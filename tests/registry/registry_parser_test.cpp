// The registry text format in memory: what is read from each line form, which
// malformed files are refused and where, and what the writer puts out.
#include "registry/registry_parser.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "registry/registry_writer.h"
#include "registry_test_support.h"

namespace {

// Passes the buffer as pointer and size, returns the parser's verdict and leaves its message in
// error when parsing fails.
bool Parse(const Bytes& bytes, CRegistryTree& tree, RegistryFileFormat& format,
           std::string& error) {
    return ParseRegistryText(bytes.data(), bytes.size(), tree, format, error);
}

// Parses and expects success; on failure the expectation prints the parser's message, but the
// partly built tree is still returned so later checks show what went wrong. The detected format is
// copied out only when formatOut is non-null.
CRegistryTree ParseOk(const Bytes& bytes, RegistryFileFormat* formatOut = nullptr) {
    CRegistryTree tree;
    RegistryFileFormat format;
    std::string error;
    EXPECT_TRUE(Parse(bytes, tree, format, error)) << error;
    if (formatOut) *formatOut = format;
    return tree;
}

// Writes UTF-8 with bare line feeds so results can be searched with plain "\n" literals; regedit4
// selects the older header and 8-bit hex(2) form shown in RegEdit4StringHexListsAreEightBitText.
std::string FormatUtf8(const CRegistryTree& tree, bool regedit4 = false) {
    RegistryFileFormat format;
    format.encoding = RegistryFileFormat::Encoding::kUtf8;
    format.crlf = false;
    format.regedit4 = regedit4;
    Bytes out;
    std::string error;
    EXPECT_TRUE(FormatRegistryText(tree, format, out, error)) << error;
    return std::string(out.begin(), out.end());
}

// Yields null when either the key or the value is absent, so callers can ASSERT_NE before
// dereferencing.
const RegistryValue* Value(const CRegistryTree& tree, std::string_view key, std::string_view name) {
    const CRegistryTree::Key* k = tree.Find(key);
    return k ? k->FindValue(name) : nullptr;
}

TEST(RegistryParser, ReadsEveryValueForm) {
    // The input covers each line form: header, blank and ';' lines, '@' for the default value,
    // escaped quotes and backslashes in names and data, hex(2), dword with eight and with one
    // digit, a hex list continued by a trailing backslash onto an indented line, an empty hex
    // list, hex(b), a type number at the top of 32 bits, raw UTF-8 text, and a hive name the
    // parser does not know, which is kept rather than refused.
    const CRegistryTree tree =
        ParseOk(ToBytes("Windows Registry Editor Version 5.00\n"
                        "\n"
                        "; a comment line\n"
                        "[HKEY_LOCAL_MACHINE\\Software\\Test]\n"
                        "@=\"default\"\n"
                        "\"Quoted\"=\"say \\\"hi\\\" C:\\\\dir\"\n"
                        "\"Na\\\"me\"=\"x\"\n"
                        "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\n"
                        "\"Dword\"=dword:0000010c\n"
                        "\"Short\"=dword:c\n"
                        "\"Binary\"=hex:01,ff,\\\n"
                        "  7e\n"
                        "\"Empty\"=hex:\n"
                        "\"Qword\"=hex(b):01,00,00,00,00,00,00,80\n"
                        "\"Big\"=hex(ffffffff):aa\n"
                        "\"Unicode\"=\"\xc3\xa9\xf0\x9f\x8e\xb5\"\n"
                        "\n"
                        "[HKEY_UNKNOWN_HIVE\\Keep]\n"
                        "\"v\"=\"1\"\n"));

    struct Expect {
        const char* name;
        std::uint32_t type;
        Bytes data;
    };
    // Expected data is the stored form: Sz("%A%") must equal the hex(2) bytes
    // 25,00,41,00,25,00,00,00, so strings are UTF-16LE with a two-byte terminator. dword:0000010c
    // is 0x10c stored low byte first as 0c,01,00,00, and dword:c is padded to 0c,00,00,00. The
    // four-byte UTF-8 character becomes two UTF-16 units.
    const Expect cases[] = {
        {"", REG_SZ, Sz("default")},
        {"Quoted", REG_SZ, Sz("say \"hi\" C:\\dir")},
        {"Na\"me", REG_SZ, Sz("x")},
        {"Expand", REG_EXPAND_SZ, Sz("%A%")},
        {"Dword", REG_DWORD, {0x0c, 0x01, 0, 0}},
        {"Short", REG_DWORD, {0x0c, 0, 0, 0}},
        {"Binary", REG_BINARY, {0x01, 0xff, 0x7e}},
        {"Empty", REG_BINARY, {}},
        {"Qword", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0x80}},
        {"Big", 0xffffffffu, {0xaa}},
        {"Unicode", REG_SZ, {0xe9, 0x00, 0x3c, 0xd8, 0xb5, 0xdf, 0, 0}},
    };
    // SCOPED_TRACE tags each failure with the value name; ASSERT_NE ends the test on a missing
    // value instead of dereferencing null.
    for (const Expect& c : cases) {
        SCOPED_TRACE(c.name);
        const RegistryValue* v = Value(tree, "HKEY_LOCAL_MACHINE\\Software\\Test", c.name);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->type, c.type);
        EXPECT_EQ(v->data, c.data);
    }
    const RegistryValue* kept = Value(tree, "HKEY_UNKNOWN_HIVE\\Keep", "v");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->data, Sz("1"));
}

TEST(RegistryParser, NamesCompareWithoutCaseAndKeepTheFirstSpelling) {
    // The second section spells the same path in other case, so it must reopen the first key: one
    // hive, the first spelling of key and value name kept, and the later data replacing the
    // earlier.
    const CRegistryTree tree =
        ParseOk(ToBytes("REGEDIT4\n"
                        "[HKEY_LOCAL_MACHINE\\Software\\Orvanta]\n"
                        "\"Value\"=\"1\"\n"
                        "[hkey_local_machine\\SOFTWARE\\orvanta]\n"
                        "\"VALUE\"=\"2\"\n"));
    ASSERT_EQ(tree.Hives().size(), 1u);
    const CRegistryTree::Key* key = tree.Find("HKEY_LOCAL_MACHINE\\software\\ORVANTA");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->name, "Orvanta");
    ASSERT_EQ(key->values.size(), 1u);
    EXPECT_EQ(key->values[0].name, "Value");
    EXPECT_EQ(key->values[0].data, Sz("2"));
}

TEST(RegistryParser, AppliesDeletionLinesToWhatWasRead) {
    // Deletion lines act in file order on what has been read so far: "drop"=- removes that value,
    // and [-...\Gone] removes the key together with its Child subkey.
    const CRegistryTree tree =
        ParseOk(ToBytes("Windows Registry Editor Version 5.00\n"
                        "[HKEY_CURRENT_USER\\A\\Gone]\n"
                        "\"x\"=\"1\"\n"
                        "[HKEY_CURRENT_USER\\A\\Gone\\Child]\n"
                        "[HKEY_CURRENT_USER\\B]\n"
                        "\"keep\"=\"1\"\n"
                        "\"drop\"=\"2\"\n"
                        "\"drop\"=-\n"
                        "[-HKEY_CURRENT_USER\\A\\Gone]\n"));
    EXPECT_EQ(tree.Find("HKEY_CURRENT_USER\\A\\Gone"), nullptr);
    EXPECT_EQ(tree.Find("HKEY_CURRENT_USER\\A"), nullptr);  // existed only as an ancestor
    ASSERT_NE(tree.Find("HKEY_CURRENT_USER\\B"), nullptr);
    EXPECT_NE(Value(tree, "HKEY_CURRENT_USER\\B", "keep"), nullptr);
    EXPECT_EQ(Value(tree, "HKEY_CURRENT_USER\\B", "drop"), nullptr);
}

TEST(RegistryParser, RegEdit4StringHexListsAreEightBitText) {
    RegistryFileFormat format;
    // A REGEDIT4 header with CRLF line ends must be reported as regedit4, crlf and UTF-8. In this
    // form hex(2) holds one byte per character, so 25,41,25,00 reads as "%A%" widened to UTF-16,
    // while plain hex keeps its bytes unchanged.
    const CRegistryTree tree = ParseOk(ToBytes("REGEDIT4\r\n\r\n[HKEY_CLASSES_ROOT\\K]\r\n"
                                               "\"p\"=hex(2):25,41,25,00\r\n"
                                               "\"b\"=hex:25,41\r\n"),
                                       &format);
    EXPECT_TRUE(format.regedit4);
    EXPECT_TRUE(format.crlf);
    EXPECT_EQ(format.encoding, RegistryFileFormat::Encoding::kUtf8);
    ASSERT_NE(Value(tree, "HKEY_CLASSES_ROOT\\K", "p"), nullptr);
    EXPECT_EQ(Value(tree, "HKEY_CLASSES_ROOT\\K", "p")->data, Sz("%A%"));
    EXPECT_EQ(Value(tree, "HKEY_CLASSES_ROOT\\K", "b")->data, (Bytes{0x25, 0x41}));
    // And back to 8-bit on writing.
    EXPECT_NE(FormatUtf8(tree, true).find("\"p\"=hex(2):25,41,25,00\n"), std::string::npos);
}

// One refused file: its bytes, the line number expected after "line " in the message, and a
// substring the message must contain.
struct MalformedCase {
    const char* label;
    Bytes file;
    int line;
    const char* cause;
};

// Test names carry the label; keep gtest from dumping the bytes.
void PrintTo(const MalformedCase& c, std::ostream* os) {
    *os << c.label;
}

class RegistryParserMalformed : public ::testing::TestWithParam<MalformedCase> {};

// Every malformed file must fail, the message must name the line and the cause, and the tree must
// be left empty even when earlier lines, such as the kHead key, were valid.
TEST_P(RegistryParserMalformed, FailsWithLineAndCause) {
    const MalformedCase& c = GetParam();
    CRegistryTree tree;
    RegistryFileFormat format;
    std::string error;
    EXPECT_FALSE(Parse(c.file, tree, format, error));
    EXPECT_NE(error.find("line " + std::to_string(c.line) + ":"), std::string::npos) << error;
    EXPECT_NE(error.find(c.cause), std::string::npos) << error;
    EXPECT_TRUE(tree.Empty());
}

const std::string kHead = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryParserMalformed,
    ::testing::Values(
        MalformedCase{"empty", {}, 1, "not a registry file"},
        MalformedCase{"bad header", ToBytes("Windows Registry Editor Version 4.00\n"), 1,
                      "not a registry file"},
        MalformedCase{"utf16 without bom", Bytes{'R', 0, 'E', 0}, 1, "not a registry file"},
        MalformedCase{"utf16 big endian", Bytes{0xFE, 0xFF, 0, 'R'}, 1, "big-endian"},
        MalformedCase{"unterminated string", ToBytes(kHead + "\"a\"=\"open\r\n"), 4,
                      "unterminated string"},
        MalformedCase{"unterminated name", ToBytes(kHead + "\"a=\"x\"\r\n"), 4, "missing \"=\""},
        MalformedCase{"bad escape", ToBytes(kHead + "\"a\"=\"x\\n\"\r\n"), 4, "invalid escape"},
        MalformedCase{"bad hex byte", ToBytes(kHead + "\"a\"=hex:01,zz\r\n"), 4, "bad hex byte"},
        MalformedCase{"three digit hex byte", ToBytes(kHead + "\"a\"=hex:100\r\n"), 4,
                      "bad hex byte"},
        MalformedCase{"empty hex item", ToBytes(kHead + "\"a\"=hex:01,,02\r\n"), 4, "bad hex byte"},
        MalformedCase{"bad hex type", ToBytes(kHead + "\"a\"=hex(q):00\r\n"), 4, "bad type number"},
        MalformedCase{"bad dword", ToBytes(kHead + "\"a\"=dword:123456789\r\n"), 4, "bad dword"},
        MalformedCase{"continuation at end", ToBytes(kHead + "\"a\"=hex:01,\\\r\n"), 4,
                      "past the end"},
        MalformedCase{"unknown type", ToBytes(kHead + "\"a\"=word:1\r\n"), 4, "unknown value type"},
        MalformedCase{"text after string", ToBytes(kHead + "\"a\"=\"x\" y\r\n"), 4,
                      "after the closing quote"},
        MalformedCase{"value outside key",
                      ToBytes("Windows Registry Editor Version 5.00\n\n\"a\"=\"x\"\n"), 3,
                      "outside any key"},
        MalformedCase{"value after deleted key",
                      ToBytes(kHead + "[-HKEY_LOCAL_MACHINE\\K]\r\n\"a\"=\"x\"\r\n"), 5,
                      "outside any key"},
        MalformedCase{"key without bracket", ToBytes(kHead + "[HKEY_LOCAL_MACHINE\\L\r\n"), 4,
                      "closing bracket"},
        MalformedCase{"text after key", ToBytes(kHead + "[HKEY_LOCAL_MACHINE\\L] x\r\n"), 4,
                      "after the closing bracket"},
        MalformedCase{"empty key name", ToBytes(kHead + "[HKEY_LOCAL_MACHINE\\\\L]\r\n"), 4,
                      "empty key name"},
        MalformedCase{"key deeper than the registry allows",
                      [] {
                          // The hive plus 512 "\k" components makes 513 levels, one more than the
                          // limit; the 511-component path read in
                          // ReadsTheDeepestKeyAndTearsDownAnyDepth is accepted.
                          std::string path = "HKEY_LOCAL_MACHINE";
                          for (int i = 0; i < 512; ++i) path += "\\k";
                          return ToBytes(kHead + "[" + path + "]\r\n");
                      }(),
                      4, "key path deeper than 512 levels"},
        MalformedCase{"cr in key name", ToBytes(kHead + "[HKEY_LOCAL_MACHINE\\a\rb]\r\n"), 4,
                      "carriage return"},
        MalformedCase{"cr in value name", ToBytes(kHead + "\"a\rb\"=\"x\"\r\n"), 4,
                      "carriage return"},
        MalformedCase{"stray line", ToBytes(kHead + "hello\r\n"), 4, "unrecognised line"},
        MalformedCase{"invalid utf8", ToBytes(kHead + "\"a\"=\"\xff\"\r\n"), 4, "invalid UTF-8"},
        MalformedCase{"unpaired surrogate",
                      [] {
                          Bytes b = Utf16File(
                              "Windows Registry Editor Version "
                              "5.00\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n\"a\"=\"");
                          b.insert(b.end(), {0x00, 0xD8, '"', 0});
                          return b;
                      }(),
                      4, "invalid UTF-16"},
        MalformedCase{"odd utf16 length",
                      [] {
                          Bytes b = Utf16File("REGEDIT4\r\n");
                          b.push_back('x');
                          return b;
                      }(),
                      2, "invalid UTF-16"}),
    [](const auto& info) {
        // Turns the label into a gtest test name by replacing every non-alphanumeric character
        // with '_'; the cast keeps std::isalnum away from negative char values. Labels must stay
        // distinct after this mapping.
        std::string name = info.param.label;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// The deepest key the registry takes is read; a tree of any depth, however it was
// built, is taken apart without running out of stack.
TEST(RegistryParser, ReadsTheDeepestKeyAndTearsDownAnyDepth) {
    // The hive plus 511 "\k" components is 512 levels, the deepest path the parser takes.
    std::string path = "HKEY_LOCAL_MACHINE";
    for (int i = 1; i < 512; ++i) path += "\\k";
    CRegistryTree tree = ParseOk(
        ToBytes("Windows Registry Editor Version 5.00\r\n\r\n[" + path + "]\r\n\"v\"=\"x\"\r\n"));
    ASSERT_NE(tree.Find(path), nullptr);
    EXPECT_NE(tree.Find(path)->FindValue("v"), nullptr);

    // Builds a chain 300,000 keys deep by hand, far past what the parser allows, to check teardown
    // alone.
    auto root = std::make_unique<CRegistryTree::Key>();
    CRegistryTree::Key* deepest = root.get();
    // deepest always points at the newest key so the next one is hung below it.
    for (int i = 0; i < 300000; ++i) {
        deepest->subKeys.push_back(std::make_unique<CRegistryTree::Key>());
        deepest = deepest->subKeys.back().get();
    }
    root.reset();  // a recursive teardown would need 300,000 frames and crash here
}

TEST(RegistryWriter, WritesAFreshTreeAsTheEditorDoes) {
    CRegistryTree tree;
    CRegistryTree::Key* key = tree.Create("HKEY_LOCAL_MACHINE\\Software\\Orvanta");
    key->SetValue({"", REG_SZ, Sz("d")});
    key->SetValue({"N", REG_DWORD, {0x0c, 0, 0, 0}});
    tree.Create("HKEY_LOCAL_MACHINE\\Software\\Orvanta\\Sub")
        ->SetValue({"Path", REG_SZ, Sz("C:\\x \"y\"")});
    Bytes out;
    std::string error;
    // A default RegistryFileFormat yields the same text as Utf16File builds, with CRLF line ends
    // and the version 5.00 header. Each key section is followed by a blank line, the default value
    // is written as @, the dword as eight lowercase hex digits, and backslashes and quotes are
    // escaped. The ancestors created on the way get no section of their own.
    ASSERT_TRUE(FormatRegistryText(tree, RegistryFileFormat{}, out, error)) << error;
    EXPECT_EQ(out, Utf16File("Windows Registry Editor Version 5.00\r\n"
                             "\r\n"
                             "[HKEY_LOCAL_MACHINE\\Software\\Orvanta]\r\n"
                             "@=\"d\"\r\n"
                             "\"N\"=dword:0000000c\r\n"
                             "\r\n"
                             "[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\Sub]\r\n"
                             "\"Path\"=\"C:\\\\x \\\"y\\\"\"\r\n"
                             "\r\n"));
}

// One string-like value to write: its type, its exact bytes, and the whole value line the writer
// must produce.
struct StringDataCase {
    const char* label;
    std::uint32_t type;
    Bytes data;
    const char* line;  // as written
};

// Test names carry the label; keep gtest from dumping the bytes.
void PrintTo(const StringDataCase& c, std::ostream* os) {
    *os << c.label;
}

class RegistryWriterStrings : public ::testing::TestWithParam<StringDataCase> {};

// String data that is not one well-formed terminated string keeps its exact bytes
// through hex(1); everything reads back byte for byte.
TEST_P(RegistryWriterStrings, WritesAndReadsBackTheSameBytes) {
    // Each case must appear as one whole line between line feeds and must parse back into a tree
    // equal to the one written.
    const StringDataCase& c = GetParam();
    CRegistryTree tree;
    tree.Create("HKEY_CURRENT_USER\\K")->SetValue({"v", c.type, c.data});
    const std::string text = FormatUtf8(tree);
    EXPECT_NE(text.find(std::string("\n") + c.line + "\n"), std::string::npos) << text;
    EXPECT_EQ(ParseOk(ToBytes(text)), tree);
}

// Only even-length REG_SZ data holding one terminated string with no inner zero, line break or
// lone surrogate is written in quotes; all other REG_SZ data goes to hex(1). REG_EXPAND_SZ is
// written as hex(2) even when well formed, a two-byte REG_DWORD falls back to hex(4), and empty
// REG_NONE data becomes a bare hex(0):.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryWriterStrings,
    ::testing::Values(
        StringDataCase{"terminated", REG_SZ, Sz("ab"), "\"v\"=\"ab\""},
        StringDataCase{"empty string", REG_SZ, Sz(""), "\"v\"=\"\""},
        StringDataCase{"zero bytes", REG_SZ, {}, "\"v\"=hex(1):"},
        StringDataCase{"odd count", REG_SZ, {'a', 0, 0}, "\"v\"=hex(1):61,00,00"},
        StringDataCase{"no terminator", REG_SZ, {'a', 0}, "\"v\"=hex(1):61,00"},
        StringDataCase{"inner nul",
                       REG_SZ,
                       {'a', 0, 0, 0, 'b', 0, 0, 0},
                       "\"v\"=hex(1):61,00,00,00,62,00,00,00"},
        StringDataCase{
            "line break", REG_SZ, {'a', 0, '\n', 0, 0, 0}, "\"v\"=hex(1):61,00,0a,00,00,00"},
        StringDataCase{"lone surrogate", REG_SZ, {0x00, 0xdc, 0, 0}, "\"v\"=hex(1):00,dc,00,00"},
        StringDataCase{"expand", REG_EXPAND_SZ, Sz("%"), "\"v\"=hex(2):25,00,00,00"},
        StringDataCase{"short dword", REG_DWORD, {1, 2}, "\"v\"=hex(4):01,02"},
        StringDataCase{"none", REG_NONE, {}, "\"v\"=hex(0):"}),
    [](const auto& info) {
        std::string name = info.param.label;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(RegistryWriter, WrapsLongHexListsBelowEightyColumns) {
    CRegistryTree tree;
    Bytes data(200);
    // i * 7 is truncated to a byte, giving 200 varied values with no repeating short pattern.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    tree.Create("HKEY_CURRENT_USER\\K")->SetValue({"Long binary value", REG_BINARY, data});
    const std::string text = FormatUtf8(tree);
    std::size_t lines = 0;
    // Splits the text on line feeds, checks every line against 80 columns and counts continuation
    // lines, which start with two spaces.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        EXPECT_LE(line.size(), 80u) << line;
        if (line.rfind("  ", 0) == 0) ++lines;
        start = end + 1;
    }
    EXPECT_GE(lines, 7u);  // 200 bytes need at least 8 lines of at most 25
    EXPECT_EQ(ParseOk(ToBytes(text)), tree);
}

TEST(RegistryWriter, RefusesWhatItCannotWriteBack) {
    // Counts as refused only when formatting fails and also sets a message; each tree is moved in
    // so every case starts fresh.
    const auto refuses = [](CRegistryTree tree, bool regedit4) {
        RegistryFileFormat format;
        format.regedit4 = regedit4;
        Bytes out;
        std::string error;
        return !FormatRegistryText(tree, format, out, error) && !error.empty();
    };
    CRegistryTree lineBreakName;
    // A line feed in a value name would split the quoted name across two lines.
    lineBreakName.Create("HKEY_CURRENT_USER\\K")->SetValue({"a\nb", REG_SZ, Sz("x")});
    EXPECT_TRUE(refuses(std::move(lineBreakName), false));
    CRegistryTree deletionHive;
    // A key path starting with '-' would be written as a deletion line and read back as one.
    deletionHive.Create("-HKEY_CURRENT_USER\\K");
    EXPECT_TRUE(refuses(std::move(deletionHive), false));
    CRegistryTree oddForRegEdit4;
    // A one-byte REG_EXPAND_SZ is odd-length UTF-16 data, which the 8-bit hex(2) form of REGEDIT4
    // cannot hold, so only the regedit4 format is asked to refuse it.
    oddForRegEdit4.Create("HKEY_CURRENT_USER\\K")->SetValue({"v", REG_EXPAND_SZ, {'a'}});
    EXPECT_TRUE(refuses(std::move(oddForRegEdit4), true));
}

}  // namespace
