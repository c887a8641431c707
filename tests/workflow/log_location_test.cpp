// Where the detection log goes by default: beside a program whose folder can be
// written, in the user's state folder otherwise.
#include "workflow/log_location.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "support/wav_builder.h"

namespace {

// Sets an environment variable (nullptr: unsets it) for the life of the object.
class CScopedVariable {
public:
    CScopedVariable(const char* name, const char* value) : m_name(name) {
        if (const char* old = getenv(name)) m_old = old;
        value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    }
    ~CScopedVariable() { m_old ? setenv(m_name, m_old->c_str(), 1) : unsetenv(m_name); }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(LogLocation, BesideAProgramWhoseFolderIsWritable) {
    wavtest::TempDir dir("brimlock-exe-");
    EXPECT_EQ(DefaultLogFilePath(dir.File("brimlock")), dir.File("logfile.log"));
}

TEST(LogLocation, InTheStateFolderForAnInstalledProgram) {
    {
        CScopedVariable state("XDG_STATE_HOME", "/var/state-test");
        EXPECT_EQ(DefaultLogFilePath("/usr/bin/brimlock", false),
                  "/var/state-test/brimlock/logfile.log");
        EXPECT_EQ(DefaultLogFilePath("/opt/b/brimlock", true), "/opt/b/logfile.log");
    }
    {
        // A relative XDG_STATE_HOME is ignored, as the base-directory rules say.
        CScopedVariable state("XDG_STATE_HOME", "relative/state");
        CScopedVariable home("HOME", "/home/op");
        EXPECT_EQ(DefaultLogFilePath("/usr/bin/brimlock", false),
                  "/home/op/.local/state/brimlock/logfile.log");
    }
    {
        // Nowhere else to go: beside the program after all.
        CScopedVariable state("XDG_STATE_HOME", nullptr);
        CScopedVariable home("HOME", nullptr);
        EXPECT_EQ(DefaultLogFilePath("/usr/bin/brimlock", false), "/usr/bin/logfile.log");
    }
}

// An installed program's folder is never written, even by a user who may (root).
TEST(LogLocation, SystemFoldersAreNeverTheLogsFolder) {
    CScopedVariable state("XDG_STATE_HOME", "/var/state-test");
    for (const char* exe :
         {"/usr/bin/brimlock", "/usr/local/bin/brimlock", "/opt/b/bin/brimlock"}) {
        EXPECT_EQ(DefaultLogFilePath(exe), "/var/state-test/brimlock/logfile.log") << exe;
    }
}

TEST(LogLocation, ANameWithoutAFolderFallsBackToTheStateFolder) {
    CScopedVariable state("XDG_STATE_HOME", "/var/state-test");
    EXPECT_EQ(DefaultLogFilePath("brimlock"), "/var/state-test/brimlock/logfile.log");
    EXPECT_EQ(DefaultLogFilePath("/brimlock"), "/var/state-test/brimlock/logfile.log");
}

}  // namespace
