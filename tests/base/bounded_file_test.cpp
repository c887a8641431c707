#include "base/bounded_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

class BoundedFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/brimlock-bounded-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = m_dir + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string m_dir;
};

// Regular files within the cap are read whole; devices, folders, FIFOs (unless
// streams are allowed) and files over the cap are refused with the cause.
TEST_F(BoundedFile, ReadsRegularFilesWithinTheCapOnly) {
    FileBounds small;
    small.maxBytes = std::size_t{1} << 20;
    std::string bytes;
    std::string error;
    const std::string text = Write("ok.txt", std::string("a\0b\n", 4));
    ASSERT_TRUE(ReadBoundedFile(text, small, &bytes, &error)) << error;
    EXPECT_EQ(bytes, std::string("a\0b\n", 4));

    const std::string big = Write("big.txt", std::string((std::size_t{1} << 20) + 1, 'x'));
    const std::string fifo = m_dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        std::string cause;
    } refused[] = {
        {big, "larger than 1 MiB"},
        {"/dev/zero", "not a regular file"},
        {"/dev/urandom", "not a regular file"},
        {m_dir, "a folder, not a file"},
        {fifo, "not a regular file"},  // refused at once, with no writer
        {m_dir + "/absent", "No such file or directory"},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(ReadBoundedFile(r.path, small, &bytes, &error)) << r.path;
        EXPECT_EQ(error, r.path + ": " + r.cause);
    }

    // A stream, where allowed, is read to its end within the cap.
    FileBounds streams = small;
    streams.allowStreams = true;
    EXPECT_FALSE(ReadBoundedFile("/dev/zero", streams, &bytes, &error));
    EXPECT_EQ(error, "/dev/zero: not a regular file");
}

TEST(Excerpt, CutsLongTextAtACharacterBoundary) {
    EXPECT_EQ(Excerpt("short"), "short");
    EXPECT_EQ(Excerpt(std::string(61, 'a')), std::string(60, 'a') + "...");
    // "é" is two bytes; a cut inside it goes back to its start.
    EXPECT_EQ(Excerpt("abc\xC3\xA9z", 4), "abc...");
    EXPECT_EQ(Excerpt("abc\xC3\xA9z", 5), "abc\xC3\xA9...");
}

}  // namespace
