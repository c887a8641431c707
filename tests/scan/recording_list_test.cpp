#include "scan/recording_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/wav_builder.h"

namespace {

// A list's bytes to its paths, or to the message that refuses it.
TEST(FileList, ReadsPathsAndRefusesWhatIsNoList) {
    const wavtest::TempDir dir("brimlock-list-");
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> paths;
        std::string error;  // after "<path>: "; empty when it reads
    } cases[] = {
        {"LF", "a.wav\nb c.flac\n", {"a.wav", "b c.flac"}, ""},
        {"CR LF and blank lines", "a.wav\r\n\r\n\nb.wav", {"a.wav", "b.wav"}, ""},
        {"empty", "", {}, ""},
        {"a NUL byte", std::string("a.wav\nb\0.wav\n", 13), {}, "line 2: a NUL byte"},
        {"a line longer than a path",
         "a.wav\n" + std::string(kMaxListedPathBytes + 1, 'p'),
         {},
         "line 2: longer than 4096 bytes: not a path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            dir.Write("list.txt", std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end()));
        std::vector<std::string> paths;
        std::string error;
        const bool read = ReadFileList(path, &paths, &error);
        if (c.error.empty()) {
            ASSERT_TRUE(read) << error;
            EXPECT_EQ(paths, c.paths);
        } else {
            EXPECT_FALSE(read);
            EXPECT_EQ(error.rfind(path + ": " + c.error, 0), 0u) << error;
        }
    }
    std::vector<std::string> paths;
    std::string error;
    EXPECT_FALSE(ReadFileList("/dev/zero", &paths, &error));
    EXPECT_EQ(error, "/dev/zero: not a regular file");
    EXPECT_TRUE(paths.empty());
}

}  // namespace
