// Outputs appear whole or not at all, and every failure names the path and the reason.
#include "outputs/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/wav_builder.h"

namespace {

using wavtest::ReadFileBytes;

// Counts the entries directly in `folder`, of any kind and without recursing, so a leftover
// temporary file next to the target raises the count above 1.
int FilesIn(const std::string& folder) {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

// First an open file is abandoned by leaving scope without Commit, which must leave "old" in place
// and no temporary file behind; then two writes are committed and appear joined.
TEST(OutputFile, ReplacesAnExistingFileOnlyWhenCommitted) {
    wavtest::TempDir dir("brimlock-out-");
    const std::string path = dir.File("out.csv");
    ASSERT_TRUE(wavtest::WriteFile(path, wavtest::Bytes{'o', 'l', 'd'}));
    // A mode other than the usual default, so the check after the commit shows the replaced file's
    // permissions were carried over.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    {
        COutputFile file;
        std::string error;
        ASSERT_TRUE(file.Open(path, &error)) << error;
        file.Write("new,");
        EXPECT_EQ(ReadFileBytes(path), "old");  // nothing shows until the commit
    }                                           // abandoned
    EXPECT_EQ(ReadFileBytes(path), "old");
    EXPECT_EQ(FilesIn(dir.Path()), 1) << "the temporary file is gone";

    COutputFile file;
    std::string error;
    ASSERT_TRUE(file.Open(path, &error)) << error;
    file.Write("new,");
    file.Write(std::string("rows\n"));
    ASSERT_TRUE(file.Commit(&error)) << error;
    EXPECT_EQ(ReadFileBytes(path), "new,rows\n");
    EXPECT_EQ(FilesIn(dir.Path()), 1);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file's permissions stay
}

// The commit must replace the link's target and leave the link itself as a symbolic link.
TEST(OutputFile, WritesThroughASymbolicLinkToItsTarget) {
    wavtest::TempDir dir("brimlock-out-");
    const std::string target = dir.File("real.csv");
    ASSERT_TRUE(wavtest::WriteFile(target, wavtest::Bytes{'x'}));
    ASSERT_EQ(::symlink(target.c_str(), dir.File("link.csv").c_str()), 0);
    COutputFile file;
    std::string error;
    ASSERT_TRUE(file.Open(dir.File("link.csv"), &error)) << error;
    file.Write("through");
    ASSERT_TRUE(file.Commit(&error)) << error;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.csv")));
    EXPECT_EQ(ReadFileBytes(target), "through");
}

TEST(OutputFile, FailuresNameThePathAndTheReason) {
    wavtest::TempDir dir("brimlock-out-");
    COutputFile file;
    std::string error;
    // The message is the path, ": " and the system's text for the error.
    EXPECT_FALSE(file.Open(dir.Path(), &error));
    EXPECT_EQ(error, dir.Path() + ": Is a directory");
    EXPECT_FALSE(file.Open(dir.File("no/such/folder.csv"), &error));
    EXPECT_EQ(error, dir.File("no/such/folder.csv") + ": No such file or directory");

    // A device is written in place; a full one fails at the commit.
    ASSERT_TRUE(file.Open("/dev/full", &error)) << error;
    // Write reports nothing here; the failure to store the bytes is expected only from Commit.
    file.Write(std::string(70000, 'x'));
    EXPECT_FALSE(file.Commit(&error));
    EXPECT_EQ(error, "/dev/full: No space left on device");
    // The same object is reused after a failed commit, and Open then succeeds again.
    ASSERT_TRUE(file.Open("/dev/null", &error)) << error;
    file.Write("gone");
    EXPECT_TRUE(file.Commit(&error)) << error;
}

}  // namespace
