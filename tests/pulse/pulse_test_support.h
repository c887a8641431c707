#pragma once
// Helpers for the live capture tests: a private daemon a test may kill, a process
// that plays a file into the shared null sink, a scoped PULSE_SERVER, and a reader
// that takes whole periods from a capture buffer the way the detector does.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_system.h"
#include "support/wav_builder.h"

namespace pulse_test {

// Sets an environment variable for the life of the object and restores it after.
class CScopedEnv {
public:
    CScopedEnv(const char* name, const std::string& value);
    ~CScopedEnv();
    CScopedEnv(const CScopedEnv&) = delete;
    CScopedEnv& operator=(const CScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// A daemon of the test's own (scripts/pulse-test-server) in a fresh folder under
// /tmp, with the same null sink and remap source as the shared one.
class CPrivatePulseServer {
public:
    CPrivatePulseServer();
    ~CPrivatePulseServer();  // stops the daemon and removes its folder
    CPrivatePulseServer(const CPrivatePulseServer&) = delete;
    CPrivatePulseServer& operator=(const CPrivatePulseServer&) = delete;

    // Starts (or starts again) the daemon on the same socket; true once it answers.
    bool Start();
    // SIGKILL, as when the server crashes; waits until the process is gone.
    void Kill();
    // "unix:<socket>", for PULSE_SERVER.
    std::string ServerString() const;

private:
    std::string m_dir;
    pid_t m_pid = -1;
};

// Runs a program with the test's environment; returns its exit status or -1.
int RunProgram(const std::vector<std::string>& argv);
// Runs a shell command; returns its standard output, or nullopt when it failed.
std::optional<std::string> RunOutput(const std::string& command);

// Writes a 16-bit mono WAV of a sine (frequency Hz, amplitude as a fraction of full
// scale) through sox. True on success.
bool MakeTone(const std::string& path, unsigned rate, double frequency, double amplitude,
              double seconds);

// paplay of one file into a sink, in the background, until Stop or destruction.
class CPlayer {
public:
    CPlayer() = default;
    ~CPlayer();
    CPlayer(const CPlayer&) = delete;
    CPlayer& operator=(const CPlayer&) = delete;
    bool Start(const std::string& file, const std::string& sink);
    void Stop();

private:
    pid_t m_pid = -1;
};

// A folder under /tmp for the test's files, removed on destruction. Always /tmp, never
// $TMPDIR: tests bind Unix sockets in it, and socket paths stop at 107 bytes.
class CTempDir : public wavtest::TempDir {
public:
    CTempDir() : wavtest::TempDir("brimlock-test-", "/tmp") {}
};

// What a read loop saw.
struct ReadResult {
    std::vector<std::int16_t> samples;  // everything read, in stream order
    int notifications = 0;              // wake-ups by the event (not by time-out)
    int twoPartLocks = 0;               // locks that came back in two parts
    HRESULT firstError = S_OK;          // first failed position or lock call
};

// Reads from a started buffer like the capture thread: waits on the event with a 30 ms
// time-out and takes whole groups of `periodsPerRead` periods (so reads cross the ring's
// end) until `samplesWanted` samples were read, a call fails, or `giveUpMs` of wall
// time passed (a guard against a hang, not a measurement).
ReadResult ReadPeriods(ICaptureBuffer& buffer, CEvent& notify, std::uint32_t periodBytes,
                       std::uint32_t ringBytes, std::uint32_t periodsPerRead,
                       std::size_t samplesWanted, int giveUpMs);

// Writes values (full scale 1.0, clipped) as a 16-bit mono WAV file. True on success.
bool WriteWav16(const std::string& path, unsigned rate, const std::vector<double>& values);
// The 16-bit little-endian PCM bytes WriteWav16 stores for the values.
std::vector<std::uint8_t> Pcm16(const std::vector<double>& values);

// The 16-bit mono format at `rate` Hz.
WAVEFORMATEX MonoFormat(unsigned rate);

}  // namespace pulse_test
