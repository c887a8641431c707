// The registry file on disk through key handles: a Windows export read and
// written back, encodings kept, atomic replacement, malformed files left alone,
// concurrent writers, and where the file is.
#include "registry/registry_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <thread>

#include "registry/registry_key.h"
#include "registry/registry_parser.h"
#include "registry_test_support.h"

namespace {

// A file as the registry editor exports it on Windows: UTF-16LE with BOM, CR LF,
// an expandable string, a dword, a wrapped hex list, a default value, escapes,
// a hive this program never uses, and a comment.
const char kWindowsExport[] =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\Pelmora\\Wave]\r\n"
    "\"TriggersCount\"=\"1\"\r\n"
    "\"Threshold\"=\"70\"\r\n"
    "\"LogFolder\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,5c,00,77,00,61,00,76,\\\r\n"
    "  00,65,00,00,00\r\n"
    "\"Flags\"=dword:0000002a\r\n"
    "\r\n"
    "; written by hand after the export\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\Pelmora\\Wave\\0]\r\n"
    "@=\"First trigger\"\r\n"
    "\"DeviceName\"=\"Line In (\\\"USB\\\")\"\r\n"
    "\"SamplesCount\"=\"1\"\r\n"
    "\"Sample0\"=\"C:\\\\Sounds\\\\bell.wav\"\r\n"
    "\r\n"
    "[HKEY_PERFORMANCE_NLSTEXT\\Whatever]\r\n"
    "\"x\"=hex:de,ad\r\n"
    "\r\n";

// Uses the two-call registry pattern: a null buffer first to learn the size, then a buffer of
// exactly that size. Any failing step gives nullopt, so a missing key and a missing value look
// alike.
std::optional<Bytes> Query(const std::filesystem::path& file, std::string_view key,
                           std::string_view name, std::uint32_t* type = nullptr) {
    RegistryKey handle;
    if (handle.Open(key, RegistryKey::kRead, file) != ERROR_SUCCESS) return std::nullopt;
    std::uint32_t size = 0;
    if (handle.QueryValue(name, type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    Bytes data(size);
    if (handle.QueryValue(name, type, data.data(), &size) != ERROR_SUCCESS) return std::nullopt;
    return data;
}

// The size passed is the whole of the bytes Sz builds for the text, so whatever terminator Sz
// appends is stored too.
RegistryStatus SetString(RegistryKey& key, std::string_view name, std::string_view text) {
    const Bytes data = Sz(text);
    return key.SetValue(name, REG_SZ, data.data(), static_cast<std::uint32_t>(data.size()));
}

// A load failure is reported as a test failure with the file's own message, and whatever tree was
// built is still returned.
CRegistryTree ParseFile(const std::filesystem::path& path, RegistryFileFormat* format = nullptr) {
    CRegistryTree tree;
    CRegistryFile file(path);
    EXPECT_EQ(file.Load(tree, format), ERROR_SUCCESS) << file.ErrorMessage();
    return tree;
}

class RegistryFile : public RegistryFolderTest {};

TEST_F(RegistryFile, ReadsAWindowsExportAndWritesItBackKeepingTheRest) {
    // The file is written in the editor's UTF-16 form before anything reads it, and before is kept
    // for the round-trip comparison below.
    WriteBytes(m_file, Utf16File(kWindowsExport));
    const CRegistryTree before = ParseFile(m_file);

    std::uint32_t type = 0;
    // The path here uses "Software" and the value name is lower-case while the file has other
    // case, so lookups must ignore case; hex(2) must come back as REG_EXPAND_SZ.
    EXPECT_EQ(
        Query(m_file, "HKEY_LOCAL_MACHINE\\Software\\Orvanta\\Pelmora\\Wave", "logfolder", &type),
        Sz("%TEMP%\\wave"));
    EXPECT_EQ(type, REG_EXPAND_SZ);
    EXPECT_EQ(Query(m_file, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\Pelmora\\Wave", "Flags", &type),
              (Bytes{0x2a, 0, 0, 0}));
    EXPECT_EQ(type, REG_DWORD);
    // An empty value name reads the default value, written as @ in the file.
    EXPECT_EQ(Query(m_file, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\Pelmora\\Wave\\0", ""),
              Sz("First trigger"));
    // Escaped quotes and doubled backslashes in the file must come back unescaped.
    EXPECT_EQ(
        Query(m_file, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\Pelmora\\Wave\\0", "DeviceName"),
        Sz("Line In (\"USB\")"));
    EXPECT_EQ(Query(m_file, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\Pelmora\\Wave\\0", "Sample0"),
              Sz("C:\\Sounds\\bell.wav"));
    // A hive the program never uses is still read and kept.
    EXPECT_EQ(Query(m_file, "HKEY_PERFORMANCE_NLSTEXT\\Whatever", "x"), (Bytes{0xde, 0xad}));

    RegistryKey key;
    ASSERT_EQ(key.Create("HKEY_LOCAL_MACHINE\\Software\\Orvanta\\Pelmora\\Wave", m_file),
              ERROR_SUCCESS);
    // Create on a key that already exists opens it for writing; this single write makes the whole
    // file be written again.
    ASSERT_EQ(SetString(key, "Threshold", "80"), ERROR_SUCCESS);

    // Everything else is as it was, and the file is still an editor export.
    RegistryFileFormat format;
    CRegistryTree after = ParseFile(m_file, &format);
    EXPECT_EQ(format, RegistryFileFormat{});  // UTF-16LE + BOM, CR LF, 5.00
    // Setting the changed value back to its old data in the parsed tree makes the comparison check
    // that nothing else moved.
    after.Find("HKEY_LOCAL_MACHINE\\Software\\Orvanta\\Pelmora\\Wave")
        ->FindValue("Threshold")
        ->data = Sz("70");
    EXPECT_EQ(after, before);
    const Bytes bytes = ReadBytes(m_file);
    std::string text;
    // The first two bytes are the BOM and are skipped before decoding.
    ASSERT_TRUE(RegistryUtf16LeToUtf8(bytes.data() + 2, bytes.size() - 2, text));
    EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\r\n\r\n[", 0), 0u);
    EXPECT_NE(text.find("\"Threshold\"=\"80\"\r\n"), std::string::npos);
    // Every LF must come after a CR, because the file was found with CR LF endings and keeps them.
    for (std::size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1))
        EXPECT_EQ(text[i - 1], '\r') << "bare LF at " << i;
}

struct EncodingCase {
    const char* label;
    Bytes file;
    RegistryFileFormat format;
};

// Test names carry the label; keep gtest from dumping the bytes.
void PrintTo(const EncodingCase& c, std::ostream* os) {
    *os << c.label;
}

class RegistryFileEncoding : public RegistryFolderTest,
                             public ::testing::WithParamInterface<EncodingCase> {};

// A new key and a value with bytes above 0x7F are added to a file of the case's form; the detected
// format, the old value and the new value must all survive the rewrite.
TEST_P(RegistryFileEncoding, IsKeptOnWrite) {
    const EncodingCase& c = GetParam();
    WriteBytes(m_file, c.file);
    RegistryKey key;
    ASSERT_EQ(key.Create("HKEY_CURRENT_USER\\Software\\New", m_file), ERROR_SUCCESS);
    ASSERT_EQ(SetString(key, "v", "\xc3\xa9t\xc3\xa9"), ERROR_SUCCESS);
    RegistryFileFormat format;
    const CRegistryTree tree = ParseFile(m_file, &format);
    EXPECT_EQ(format, c.format);
    EXPECT_EQ(Query(m_file, "HKEY_CURRENT_USER\\Software\\Old", "keep"), Sz("1"));
    EXPECT_EQ(Query(m_file, "HKEY_CURRENT_USER\\Software\\New", "v"), Sz("\xc3\xa9t\xc3\xa9"));
    const Bytes bytes = ReadBytes(m_file);
    ASSERT_GE(bytes.size(), 3u);
    // FF FE marks UTF-16LE and EF BB BF marks UTF-8 with BOM; the plain UTF-8 cases must start
    // with neither.
    EXPECT_EQ(bytes[0] == 0xFF && bytes[1] == 0xFE,
              c.format.encoding == RegistryFileFormat::Encoding::kUtf16Le);
    EXPECT_EQ(bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF,
              c.format.encoding == RegistryFileFormat::Encoding::kUtf8Bom);
}

RegistryFileFormat Format(RegistryFileFormat::Encoding encoding, bool regedit4, bool crlf) {
    RegistryFileFormat f;
    f.encoding = encoding;
    f.regedit4 = regedit4;
    f.crlf = crlf;
    return f;
}

// Lines end in bare LF, which the two UTF-8 cases keep.
const char kOldKey[] = "[HKEY_CURRENT_USER\\Software\\Old]\n\"keep\"=\"1\"\n";

// The cases differ in encoding, header, line endings and the blank line after the header; each
// expected format is what the rewrite must report.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryFileEncoding,
    ::testing::Values(
        EncodingCase{"Utf16",
                     Utf16File(std::string("Windows Registry Editor Version 5.00\r\n\r\n") +
                               "[HKEY_CURRENT_USER\\Software\\Old]\r\n\"keep\"=\"1\"\r\n"),
                     Format(RegistryFileFormat::Encoding::kUtf16Le, false, true)},
        EncodingCase{"Utf8",
                     ToBytes(std::string("Windows Registry Editor Version 5.00\n\n") + kOldKey),
                     Format(RegistryFileFormat::Encoding::kUtf8, false, false)},
        EncodingCase{
            "Utf8Bom",
            ToBytes(std::string("\xEF\xBB\xBFWindows Registry Editor Version 5.00\n") + kOldKey),
            Format(RegistryFileFormat::Encoding::kUtf8Bom, false, false)},
        EncodingCase{"RegEdit4",
                     ToBytes(std::string("REGEDIT4\r\n\r\n") +
                             "[HKEY_CURRENT_USER\\Software\\Old]\r\n\"keep\"=\"1\"\r\n"),
                     Format(RegistryFileFormat::Encoding::kUtf8, true, true)}),
    [](const auto& info) { return std::string(info.param.label); });

// Neither the file nor the folders a and b exist yet; both are created, and the result is the
// editor's UTF-16 form with a header, the key and its default value.
TEST_F(RegistryFile, ANewFileAndItsFolderAreCreatedInTheEditorsFormat) {
    const std::filesystem::path file = m_folder / "a" / "b" / "registry.reg";
    RegistryKey key;
    ASSERT_EQ(key.Create("HKEY_CLASSES_ROOT\\K", file), ERROR_SUCCESS);
    ASSERT_EQ(SetString(key, "", "x"), ERROR_SUCCESS);
    EXPECT_EQ(ReadBytes(file), Utf16File("Windows Registry Editor Version 5.00\r\n\r\n"
                                         "[HKEY_CLASSES_ROOT\\K]\r\n@=\"x\"\r\n\r\n"));
}

TEST_F(RegistryFile, AMalformedFileIsNeverRewritten) {
    const Bytes bad =
        ToBytes("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\K]\n\"a\"=\"open\n");
    WriteBytes(m_file, bad);
    RegistryKey key;
    EXPECT_EQ(key.Create("HKEY_CURRENT_USER\\K", m_file), ERROR_BADDB);
    EXPECT_NE(key.ErrorMessage().find("line 4: unterminated string"), std::string::npos)
        << key.ErrorMessage();
    EXPECT_EQ(key.Open("HKEY_CURRENT_USER\\K", RegistryKey::kReadWrite, m_file), ERROR_BADDB);
    EXPECT_EQ(ReadBytes(m_file), bad);

    // A handle opened while the file was fine cannot write once it is broken.
    WriteBytes(m_file, ToBytes("REGEDIT4\n[HKEY_CURRENT_USER\\K]\n"));
    // The handle opens while the file parses, and the file is broken afterwards, so each write
    // goes by the file as it is then, not as it was at Open.
    ASSERT_EQ(key.Open("HKEY_CURRENT_USER\\K", RegistryKey::kReadWrite, m_file), ERROR_SUCCESS);
    WriteBytes(m_file, bad);
    EXPECT_EQ(SetString(key, "a", "b"), ERROR_BADDB);
    EXPECT_EQ(key.DeleteSubKey("x"), ERROR_BADDB);
    EXPECT_EQ(ReadBytes(m_file), bad);
}

// _exit ends the process at once, skipping destructors and exit handlers, so nothing after the
// hook runs.
void ExitBeforeRename() {
    _exit(0);
}

TEST_F(RegistryFile, AWriterThatDiesBeforeTheRenameLeavesTheOldFileWhole) {
    const Bytes original = Utf16File(kWindowsExport);
    WriteBytes(m_file, original);
    // Only the forked child sets the hook and dies, so the parent can check the file and then
    // write normally.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CRegistryFile::SetBeforeRenameHook(&ExitBeforeRename);
        RegistryKey key;
        key.Create("HKEY_CURRENT_USER\\Written", m_file);
        // Exit status 1 tells the parent the child got past the write without the hook ending it.
        _exit(1);  // the hook did not run
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the writer did not reach the rename";
    EXPECT_EQ(ReadBytes(m_file), original);

    // The dead writer's lock is gone with it: the next write goes through.
    RegistryKey key;
    // The child held the lock when it died; this write succeeds only if that lock went with it.
    ASSERT_EQ(key.Create("HKEY_CURRENT_USER\\Written", m_file), ERROR_SUCCESS);
    CRegistryTree tree = ParseFile(m_file);
    EXPECT_NE(tree.Find("HKEY_CURRENT_USER\\Written"), nullptr);
    // The rewrite must still hold the rest of the original export, such as the unused hive.
    EXPECT_NE(tree.Find("HKEY_PERFORMANCE_NLSTEXT\\Whatever"), nullptr);
}

TEST_F(RegistryFile, ConcurrentWritersKeepEachOthersValues) {
    constexpr int kWriters = 4;
    constexpr int kValues = 15;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        // Each thread writes its own key, so all 60 values must be there at the end; an ASSERT
        // inside the lambda leaves only that thread's lambda.
        writers.emplace_back([this, w] {
            RegistryKey key;
            ASSERT_EQ(key.Create("HKEY_CURRENT_USER\\W" + std::to_string(w), m_file),
                      ERROR_SUCCESS);
            for (int v = 0; v < kValues; ++v)
                EXPECT_EQ(SetString(key, "v" + std::to_string(v), std::to_string(v)),
                          ERROR_SUCCESS);
        });
    }
    for (auto& t : writers) t.join();
    for (int w = 0; w < kWriters; ++w)
        for (int v = 0; v < kValues; ++v)
            EXPECT_EQ(
                Query(m_file, "HKEY_CURRENT_USER\\W" + std::to_string(w), "v" + std::to_string(v)),
                Sz(std::to_string(v)))
                << w << "/" << v;
}

TEST_F(RegistryFile, KeyHandlesFollowTheRegistrysRules) {
    RegistryKey key;
    // Opening for reading with no file gives ERROR_FILE_NOT_FOUND and must not create the file.
    EXPECT_EQ(key.Open("HKEY_CURRENT_USER\\K", RegistryKey::kRead, m_file), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(std::filesystem::exists(m_file));  // reading creates nothing
    ASSERT_EQ(key.Create("HKEY_CURRENT_USER\\K\\Sub", m_file), ERROR_SUCCESS);
    const Bytes data{1, 2, 3, 4, 5};
    ASSERT_EQ(key.SetValue("Bin", REG_BINARY, data.data(), 5), ERROR_SUCCESS);

    RegistryKey reader;
    // Key path components match regardless of case.
    ASSERT_EQ(reader.Open("hkey_current_user\\k\\SUB", RegistryKey::kRead, m_file), ERROR_SUCCESS);
    std::uint32_t type = 0, size = 4;
    std::uint8_t small[4] = {};
    // With room for 4 of the 5 bytes the query fails with ERROR_MORE_DATA and size is set to the 5
    // bytes needed.
    EXPECT_EQ(reader.QueryValue("BIN", &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(reader.QueryValue("missing", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // A handle opened with kRead cannot write.
    EXPECT_EQ(reader.SetValue("x", REG_BINARY, data.data(), 1), ERROR_ACCESS_DENIED);

    RegistryKey parent;
    ASSERT_EQ(parent.Open("HKEY_CURRENT_USER\\K", RegistryKey::kReadWrite, m_file), ERROR_SUCCESS);
    // Deleting is case-insensitive too; a second delete finds nothing, and key, still open on the
    // deleted key, then gets ERROR_KEY_DELETED.
    EXPECT_EQ(parent.DeleteSubKey("sub"), ERROR_SUCCESS);
    EXPECT_EQ(parent.DeleteSubKey("sub"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key.SetValue("Bin", REG_BINARY, data.data(), 5), ERROR_KEY_DELETED);
    // Opening again on a handle that is already open succeeds.
    EXPECT_EQ(reader.Open("HKEY_CURRENT_USER\\K", RegistryKey::kRead, m_file), ERROR_SUCCESS);

    reader.Close();
    EXPECT_EQ(reader.QueryValue("Bin", &type, nullptr, &size), ERROR_INVALID_HANDLE);
    // A double backslash makes an empty path component, and a name with a newline could not stay
    // on one line of the file; both are refused.
    EXPECT_EQ(key.Create("HKEY_CURRENT_USER\\\\K", m_file), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(key.Create("HKEY_CURRENT_USER\\K", m_file), ERROR_SUCCESS);
    EXPECT_EQ(key.SetValue("a\nb", REG_BINARY, data.data(), 1), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryFile, AReplacedFileKeepsItsPermissions) {
    WriteBytes(m_file, ToBytes("REGEDIT4\n"));
    ASSERT_EQ(chmod(m_file.c_str(), 0640), 0);
    RegistryKey key;
    ASSERT_EQ(key.Create("HKEY_CURRENT_USER\\K", m_file), ERROR_SUCCESS);
    // The mask keeps the permission bits along with the setuid, setgid and sticky bits, dropping
    // the file type.
    struct stat info {};
    ASSERT_EQ(stat(m_file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// Root writing a user's settings (e.g. a tool run with sudo) leaves the file the
// user's, and the lock file it leaves behind does not stop the user's next write.
TEST_F(RegistryFile, AReplacementByRootKeepsTheOwnerAndItsLockLetsTheOwnerWrite) {
    // The uid and gid are arbitrary numbers that need no account; only root can give files to
    // them.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
    constexpr uid_t kUser = 54321;
    constexpr gid_t kGroup = 54322;
    // The folder is opened to everyone so the child, once it is no longer root, can still create
    // files in it.
    ASSERT_EQ(chmod(m_file.parent_path().c_str(), 0777), 0);
    WriteBytes(m_file, ToBytes("REGEDIT4\n"));
    ASSERT_EQ(chown(m_file.c_str(), kUser, kGroup), 0);
    ASSERT_EQ(chmod(m_file.c_str(), 0600), 0);
    {
        RegistryKey key;
        ASSERT_EQ(key.Create("HKEY_CURRENT_USER\\ByRoot", m_file), ERROR_SUCCESS);
    }
    struct stat info {};
    ASSERT_EQ(stat(m_file.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kUser);
    EXPECT_EQ(info.st_gid, kGroup);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // The owner's own write, with root's lock file in place.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is set before the user because, once the process is no longer root, it can no
        // longer change its group; exit 3 marks a failed switch.
        if (setgid(kGroup) != 0 || setuid(kUser) != 0) _exit(3);
        RegistryKey key;
        // The exit status carries the result to the parent: 0 when the owner's write succeeded, 1
        // otherwise.
        _exit(key.Create("HKEY_CURRENT_USER\\ByOwner", m_file) == ERROR_SUCCESS ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the owner could not write after root";
    CRegistryTree tree = ParseFile(m_file);
    EXPECT_NE(tree.Find("HKEY_CURRENT_USER\\ByRoot"), nullptr);
    EXPECT_NE(tree.Find("HKEY_CURRENT_USER\\ByOwner"), nullptr);
}

// A registry file kept elsewhere behind a symbolic link is updated where it lives;
// the link stays a link.
TEST_F(RegistryFile, AWriteThroughASymbolicLinkUpdatesItsTarget) {
    const std::filesystem::path target = m_file.parent_path() / "kept-elsewhere.reg";
    WriteBytes(target, ToBytes("REGEDIT4\n"));
    // m_file becomes a link to a file beside it; writes through the link must land in the target.
    std::filesystem::create_symlink(target, m_file);
    RegistryKey key;
    ASSERT_EQ(key.Create("HKEY_CURRENT_USER\\K", m_file), ERROR_SUCCESS);
    ASSERT_EQ(SetString(key, "V", "x"), ERROR_SUCCESS);
    EXPECT_TRUE(std::filesystem::is_symlink(m_file));
    EXPECT_TRUE(Query(target, "HKEY_CURRENT_USER\\K", "V").has_value());
}

// A link whose target does not exist yet creates the target, and stays a link.
TEST_F(RegistryFile, ALinkToAFileNotYetThereCreatesItsTarget) {
    const std::filesystem::path target = m_file.parent_path() / "made-later.reg";
    // The link's target is given relative to the link's own folder, where the target file must
    // appear.
    std::filesystem::create_symlink("made-later.reg", m_file);  // relative to the link
    RegistryKey key;
    ASSERT_EQ(key.Create("HKEY_CURRENT_USER\\K", m_file), ERROR_SUCCESS);
    EXPECT_TRUE(std::filesystem::is_symlink(m_file));
    EXPECT_TRUE(std::filesystem::is_regular_file(target));
}

// A read-only file is left as it is, and a FIFO in the file's place is refused at once
// instead of waiting for a writer.
TEST_F(RegistryFile, ReadOnlyFilesAndFifosAreRefused) {
    // Mode 0444 makes the file read-only; Create must refuse with a message naming that, leave the
    // bytes as they were, and reading must still work.
    WriteBytes(m_file, ToBytes("REGEDIT4\n\n[HKEY_CURRENT_USER\\K]\n"));
    ASSERT_EQ(chmod(m_file.c_str(), 0444), 0);
    RegistryKey key;
    EXPECT_EQ(key.Create("HKEY_CURRENT_USER\\K", m_file), ERROR_ACCESS_DENIED);
    EXPECT_NE(key.ErrorMessage().find("read-only"), std::string::npos) << key.ErrorMessage();
    EXPECT_EQ(ReadBytes(m_file), ToBytes("REGEDIT4\n\n[HKEY_CURRENT_USER\\K]\n"));
    EXPECT_EQ(key.Open("HKEY_CURRENT_USER\\K", RegistryKey::kRead, m_file), ERROR_SUCCESS);

    const std::filesystem::path fifo = m_file.parent_path() / "fifo.reg";
    // Opening a FIFO for reading would block until a writer appears, so the handle must refuse it
    // as not a regular file.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_NE(key.Open("HKEY_CURRENT_USER\\K", RegistryKey::kRead, fifo), ERROR_SUCCESS);
    EXPECT_NE(key.ErrorMessage().find("not a regular file"), std::string::npos)
        << key.ErrorMessage();
}

// Several values are one replacement: one rename of the file, all of them in it.
TEST_F(RegistryFile, SeveralValuesAreWrittenInOneReplacement) {
    // The counter is static so a lambda without captures can change it; it is reset after Create
    // because Create may write on its own.
    static int renames = 0;
    renames = 0;
    CRegistryFile::SetBeforeRenameHook([] { ++renames; });
    RegistryKey key;
    ASSERT_EQ(key.Create("HKEY_CURRENT_USER\\K", m_file), ERROR_SUCCESS);
    renames = 0;
    ASSERT_EQ(key.SetValues({RegistryValue{"A", REG_DWORD, {1, 0, 0, 0}},
                             RegistryValue{"B", REG_DWORD, {2, 0, 0, 0}}}),
              ERROR_SUCCESS);
    // The hook is cleared so later tests do not count into this one.
    CRegistryFile::SetBeforeRenameHook(nullptr);
    EXPECT_EQ(renames, 1);
    EXPECT_TRUE(Query(m_file, "HKEY_CURRENT_USER\\K", "A").has_value());
    EXPECT_TRUE(Query(m_file, "HKEY_CURRENT_USER\\K", "B").has_value());
    // One bad name in the batch refuses the whole call.
    EXPECT_EQ(key.SetValues({RegistryValue{"bad\nname", REG_SZ, {}}}), ERROR_INVALID_PARAMETER);
}

// Sets or unsets an environment variable for one scope.
class CScopedEnv {
public:
    // The old value is saved before the change; a null value unsets the variable. Only the name
    // pointer is kept, so it must outlive the object.
    CScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    // Puts back the saved value, or unsets the variable if it had none before.
    ~CScopedEnv() { m_old ? setenv(m_name, m_old->c_str(), 1) : unsetenv(m_name); }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

struct PathCase {
    // In the environment fields a null pointer leaves the variable unset, while an empty string
    // sets it to empty.
    const char* label;
    const char* setPath;
    const char* registryEnv;
    const char* xdg;
    const char* home;
    const char* expected;
};

// Test names carry the label; keep gtest from dumping the bytes.
void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.label;
}

class RegistryFilePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(RegistryFilePath, FollowsThePrecedence) {
    const PathCase& c = GetParam();
    CScopedEnv registry("BRIMLOCK_REGISTRY", c.registryEnv);
    CScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    CScopedEnv home("HOME", c.home);
    // An empty option counts as no option, as the Environment case shows.
    SetRegistryFilePath(c.setPath);
    EXPECT_EQ(GetRegistryFilePath(), std::filesystem::path(c.expected));
    // The option is cleared so it does not leak into later tests.
    SetRegistryFilePath({});
}

// Precedence as the cases show: the option, then BRIMLOCK_REGISTRY, then an absolute
// XDG_CONFIG_HOME with brimlock/registry.reg under it, and otherwise
// HOME/.config/brimlock/registry.reg; an empty BRIMLOCK_REGISTRY and an empty or relative
// XDG_CONFIG_HOME are passed over.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryFilePath,
    ::testing::Values(
        PathCase{"Option", "/o/r.reg", "/e/r.reg", "/x", "/h", "/o/r.reg"},
        PathCase{"Environment", "", "/e/r.reg", "/x", "/h", "/e/r.reg"},
        PathCase{"Xdg", "", "", "/x", "/h", "/x/brimlock/registry.reg"},
        PathCase{"EmptyXdg", "", nullptr, "", "/h", "/h/.config/brimlock/registry.reg"},
        PathCase{"RelativeXdg", "", nullptr, "rel", "/h", "/h/.config/brimlock/registry.reg"},
        PathCase{"NoXdg", "", nullptr, nullptr, "/h", "/h/.config/brimlock/registry.reg"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
