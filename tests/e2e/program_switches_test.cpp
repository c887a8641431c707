// The real program's start-up decisions over its switches: register and unregister
// exit at once without a display, embedding runs headless until SIGTERM or SIGINT and
// registers nothing even when a register switch comes with it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// A fresh folder for the registry file, removed afterwards.
class CFolder {
public:
    CFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "brimlock-e2e-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        m_path = pattern;
    }
    ~CFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::string File(const char* name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// Starts the program with args, without any display: a window (or any QApplication)
// would make it fail at once, unless platform names one that needs none. Returns the
// pid, or -1.
pid_t Spawn(const std::vector<std::string>& args, const std::string& platform = "xcb") {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
            entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("BRIMLOCK_REGISTRY=", 0) == 0) {
            continue;
        }
        env.push_back(entry);
    }
    env.push_back("QT_QPA_PLATFORM=" + platform);
    env.push_back("BRIMLOCK_CAPTURE=none");
    std::vector<std::string> argvStrings{BRIMLOCK_PROGRAM};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, BRIMLOCK_PROGRAM, nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return pid;
}

// Waits for the process; its exit status, or 128 + signal, or -1.
int Wait(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

std::string Registry(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file is UTF-16LE; its ASCII text is every other byte.
    std::string text;
    for (std::size_t i = 2; i < raw.size(); i += 2) text.push_back(raw[i]);
    return text;
}

const char kAppIdKey[] = "[HKEY_CLASSES_ROOT\\AppID\\{F6930D66-6284-4AEC-9E76-3B20AA47A540}]";
const char kExeKey[] = "[HKEY_CLASSES_ROOT\\AppID\\Sondrel.EXE]";

struct SwitchCase {
    const char* name;
    std::vector<std::string> switches;
    bool registered;  // both AppID sub-keys present afterwards
};

class ExitingSwitches : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(ExitingSwitches, ActWithoutAWindowAndExitZero) {
    CFolder dir;
    const std::string registry = dir.File("registry.reg");
    std::vector<std::string> args = GetParam().switches;
    args.insert(args.end(), {"--registry", registry});
    const pid_t pid = Spawn(args);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(Wait(pid), 0);
    const std::string text = Registry(registry);
    EXPECT_EQ(text.find(kAppIdKey) != std::string::npos, GetParam().registered) << text;
    EXPECT_EQ(text.find(kExeKey) != std::string::npos, GetParam().registered) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExitingSwitches,
    ::testing::Values(SwitchCase{"SlashRegserver", {"/Regserver"}, true},
                      SwitchCase{"DashRegisterMixedCase", {"-rEgIsTeR"}, true},
                      SwitchCase{"LastCommandWinsRegister", {"-Unregserver", "-RegServer"}, true},
                      SwitchCase{"LastCommandWinsUnregister", {"-Regserver", "/unregister"}, false},
                      SwitchCase{"RegisterWithFileName", {"notes.txt", "/REGSERVER"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProgramSwitches, UnregisterRemovesBothSubKeysAndKeepsAppId) {
    CFolder dir;
    const std::string registry = dir.File("registry.reg");
    ASSERT_EQ(Wait(Spawn({"-Regserver", "--registry", registry})), 0);
    ASSERT_EQ(Wait(Spawn({"-Regserver", "--registry", registry})), 0);  // twice: same keys
    const std::string once = Registry(registry);
    EXPECT_NE(once.find(kAppIdKey), std::string::npos);
    ASSERT_EQ(Wait(Spawn({"/Unregserver", "--registry", registry})), 0);
    const std::string text = Registry(registry);
    EXPECT_EQ(text.find(kAppIdKey), std::string::npos) << text;
    EXPECT_EQ(text.find(kExeKey), std::string::npos) << text;
    EXPECT_NE(text.find("[HKEY_CLASSES_ROOT\\AppID]"), std::string::npos) << text;
}

struct EmbeddingCase {
    const char* name;
    std::vector<std::string> switches;
    int signal;
};

class EmbeddingSwitches : public ::testing::TestWithParam<EmbeddingCase> {};

// True once the process catches both SIGTERM and SIGINT (its headless loop is set
// up); false when it ends first or does not get there within `seconds`.
bool WaitUntilCatchingSignals(pid_t pid, int seconds) {
    const unsigned long long wanted = (1ull << (SIGTERM - 1)) | (1ull << (SIGINT - 1));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return false;
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("SigCgt:", 0) == 0 &&
                (std::stoull(line.substr(7), nullptr, 16) & wanted) == wanted) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Headless: keeps running (it has taken over SIGTERM and SIGINT instead of exiting
// as the register switch would), ends on the signal with status 0, and has
// registered nothing.
TEST_P(EmbeddingSwitches, RunHeadlessUntilSignalledAndRegisterNothing) {
    CFolder dir;
    const std::string registry = dir.File("registry.reg");
    std::vector<std::string> args = GetParam().switches;
    args.insert(args.end(), {"--registry", registry});
    const pid_t pid = Spawn(args);
    ASSERT_GT(pid, 0);
    if (!WaitUntilCatchingSignals(pid, 60)) {
        kill(pid, SIGKILL);
        Wait(pid);
        FAIL() << "the program ended by itself or never set up its headless loop";
    }
    ASSERT_EQ(kill(pid, GetParam().signal), 0);
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_FALSE(std::filesystem::exists(registry)) << Registry(registry);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EmbeddingSwitches,
    ::testing::Values(EmbeddingCase{"EmbeddingAlone", {"-Embedding"}, SIGTERM},
                      EmbeddingCase{"AutomationAlone", {"/automation"}, SIGINT},
                      EmbeddingCase{"EmbeddingThenRegister", {"/Embedding", "/Regserver"}, SIGTERM},
                      EmbeddingCase{"RegisterThenEmbedding", {"-regserver", "-EMBEDDING"}, SIGINT},
                      EmbeddingCase{
                          "UnregisterThenAutomation", {"/Unregister", "/Automation"}, SIGTERM}),
    [](const auto& info) { return std::string(info.param.name); });

// Qt's own options are not the program's: "-platform nonexistent" must neither stop
// the program nor reach Qt, which would abort for want of that platform. The window
// stays open until it is killed.
TEST(ProgramSwitches, QtOptionsOnTheCommandLineAreLeftToTheProgram) {
    CFolder dir;
    const pid_t pid = Spawn({"-platform", "nonexistent", "-reverse", "-style", "none", "--registry",
                             dir.File("registry.reg")},
                            "offscreen");
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int status = 0;
    pid_t ended = 0;
    while (ended == 0 && std::chrono::steady_clock::now() < deadline) {
        ended = waitpid(pid, &status, WNOHANG);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (ended == pid) {
        FAIL() << "the program ended with status "
               << (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    kill(pid, SIGKILL);
    EXPECT_EQ(Wait(pid), 128 + SIGKILL);
}

// --paths prints the registry file and the default log and exits without a window; the
// log of a program whose folder can be written (this build) lies beside it.
TEST(ProgramSwitches, PathsPrintsTheRegistryAndTheLogAndExits) {
    CFolder dir;
    const std::string registry = dir.File("registry.reg");
    char outPath[] = "/tmp/brimlock-paths-XXXXXX";
    const int out = mkstemp(outPath);
    ASSERT_GE(out, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    std::vector<std::string> argvStrings{BRIMLOCK_PROGRAM, "--paths", "--registry", registry};
    std::vector<char*> argv;
    for (auto& a : argvStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, BRIMLOCK_PROGRAM, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(Wait(pid), 0);
    close(out);
    std::ifstream in(outPath);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(outPath);
    const std::string folder = std::filesystem::path(BRIMLOCK_PROGRAM).parent_path().string();
    EXPECT_EQ(text, "registry: " + registry + "\nlog: " + folder + "/logfile.log\n");
    EXPECT_FALSE(std::filesystem::exists(registry));
}

}  // namespace
