/*
 * Runs the helper programs the live tests need (sox, paplay, the daemon script), manages a private
 * daemon and reads whole periods from a capture buffer. Spawn and WaitFor underlie RunProgram and
 * CPlayer, while RunOutput goes through the shell and feeds Start the daemon's pid. A
 * CPrivatePulseServer makes its folder once in the constructor and every Start reuses it, so a
 * restarted daemon listens on the same socket. ReadPeriods keeps its own cursor into the ring and
 * moves it only by whole groups of periods.
 */
#include "pulse_test_support.h"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

extern char** environ;

namespace pulse_test {
namespace {

pid_t Spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp searches PATH for the program and hands on the test's environment, so a
    // PULSE_SERVER set by CScopedEnv reaches the child.
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        return -1;
    }
    return pid;
}

int WaitFor(pid_t pid) {
    int status = 0;
    // Retries only when interrupted by a signal; any other waitpid failure gives -1.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    // A child ended by a signal, such as paplay stopped with SIGTERM, also yields -1 rather than a
    // status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string MakeTempDir(const char* prefix) {
    std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
    // mkdtemp fills in the six X's in place; the empty string on failure makes Start return false
    // and the destructor skip the stop call.
    if (mkdtemp(pattern.data()) == nullptr) {
        return std::string();
    }
    return pattern;
}

}  // namespace

CScopedEnv::CScopedEnv(const char* name, const std::string& value) : m_name(name) {
    // m_old stays empty when the variable was unset, so the destructor unsets it instead of
    // setting it to an empty value.
    if (const char* old = std::getenv(name)) {
        m_old = old;
    }
    setenv(name, value.c_str(), 1);
}

CScopedEnv::~CScopedEnv() {
    if (m_old) {
        setenv(m_name.c_str(), m_old->c_str(), 1);
    } else {
        unsetenv(m_name.c_str());
    }
}

int RunProgram(const std::vector<std::string>& argv) {
    const pid_t pid = Spawn(argv);
    return pid < 0 ? -1 : WaitFor(pid);
}

std::optional<std::string> RunOutput(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::string output;
    char chunk[256];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) {
        output.append(chunk, n);
    }
    // Output is dropped unless the command's exit status is zero.
    return pclose(pipe) == 0 ? std::optional<std::string>(output) : std::nullopt;
}

CPrivatePulseServer::CPrivatePulseServer() : m_dir(MakeTempDir("brimlock-pa-")) {}

CPrivatePulseServer::~CPrivatePulseServer() {
    if (!m_dir.empty()) {
        RunProgram({BRIMLOCK_PULSE_SCRIPT, "stop", m_dir});
    }
}

bool CPrivatePulseServer::Start() {
    if (m_dir.empty()) {
        return false;
    }
    // The script prints the daemon's pid once it answers.
    const auto output =
        RunOutput(std::string(BRIMLOCK_PULSE_SCRIPT) + " start " + m_dir + " " + m_dir + "/native");
    // atol takes the leading number, e.g. "12345\n" gives 12345; no output or text that is not a
    // positive number leaves m_pid at -1 and Start false.
    const long pid = output ? std::atol(output->c_str()) : -1;
    m_pid = pid > 0 ? static_cast<pid_t>(pid) : -1;
    return m_pid > 0;
}

void CPrivatePulseServer::Kill() {
    if (m_pid <= 0) {
        return;
    }
    kill(m_pid, SIGKILL);
    // The daemon is the script's orphan, not our child: wait until it is gone.
    for (int i = 0; i < 500 && kill(m_pid, 0) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_pid = -1;
}

std::string CPrivatePulseServer::ServerString() const {
    return "unix:" + m_dir + "/native";
}

bool MakeTone(const std::string& path, unsigned rate, double frequency, double amplitude,
              double seconds) {
    return RunProgram({"sox", "-q", "-n", "-r", std::to_string(rate), "-c", "1", "-b", "16", path,
                       "synth", std::to_string(seconds), "sine", std::to_string(frequency), "vol",
                       std::to_string(amplitude)}) == 0;
}

CPlayer::~CPlayer() {
    Stop();
}

bool CPlayer::Start(const std::string& file, const std::string& sink) {
    Stop();
    m_pid = Spawn({"paplay", "--device=" + sink, file});
    return m_pid > 0;
}

void CPlayer::Stop() {
    if (m_pid > 0) {
        // Waiting after SIGTERM reaps paplay, so a second Start never leaves a stray child behind.
        kill(m_pid, SIGTERM);
        WaitFor(m_pid);
        m_pid = -1;
    }
}

ReadResult ReadPeriods(ICaptureBuffer& buffer, CEvent& notify, std::uint32_t periodBytes,
                       std::uint32_t ringBytes, std::uint32_t periodsPerRead,
                       std::size_t samplesWanted, int giveUpMs) {
    ReadResult result;
    const std::uint32_t step = periodBytes * periodsPerRead;
    std::uint32_t cursor = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(giveUpMs);
    while (result.samples.size() < samplesWanted && std::chrono::steady_clock::now() < giveUp) {
        if (notify.Wait(30)) {
            ++result.notifications;
        }
        std::uint32_t readPos = 0;
        HRESULT hr = buffer.GetCurrentPosition(nullptr, &readPos);
        if (Failed(hr)) {
            result.firstError = hr;
            return result;
        }
        // Unread bytes modulo the ring: with ring 20480, cursor 16384 and readPos 8192, this is
        // 12288; with a step of 8192 the chunk is 8192, locked as 4096 bytes at the end and 4096
        // at the start. Equal positions read as nothing available, so the reader must stay less
        // than one ring behind.
        const std::uint32_t available = (readPos + ringBytes - cursor) % ringBytes;
        const std::uint32_t chunk = available - available % step;
        if (chunk == 0) {
            continue;
        }
        void* p1 = nullptr;
        void* p2 = nullptr;
        std::uint32_t n1 = 0;
        std::uint32_t n2 = 0;
        hr = buffer.Lock(cursor, chunk, &p1, &n1, &p2, &n2);
        if (Failed(hr)) {
            result.firstError = hr;
            return result;
        }
        // A lock that does not wrap has a null second part with zero bytes, which adds no samples.
        for (auto [part, bytes] : {std::pair{p1, n1}, std::pair{p2, n2}}) {
            const auto* s = static_cast<const std::int16_t*>(part);
            result.samples.insert(result.samples.end(), s, s + bytes / 2);
        }
        if (p2 != nullptr) {
            ++result.twoPartLocks;
        }
        buffer.Unlock(p1, n1, p2, n2);
        cursor = (cursor + chunk) % ringBytes;
    }
    return result;
}

std::vector<std::uint8_t> Pcm16(const std::vector<double>& values) {
    return wavtest::Pcm16(wavtest::Quantize16(values));
}

bool WriteWav16(const std::string& path, unsigned rate, const std::vector<double>& values) {
    return wavtest::WriteFile(path, wavtest::Pcm16Wav(rate, 1, wavtest::Quantize16(values)));
}

WAVEFORMATEX MonoFormat(unsigned rate) {
    WAVEFORMATEX format;
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = rate;
    format.nBlockAlign = 2;
    // Two bytes per mono 16-bit frame, so 8000 Hz gives 16000 bytes a second.
    format.nAvgBytesPerSec = rate * 2;
    format.wBitsPerSample = 16;
    return format;
}

}  // namespace pulse_test
