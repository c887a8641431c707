#pragma once
// Plays PCM bytes into a capture ring at real-time speed, or a multiple of it, on a
// thread of its own: the stand-in for a capture device's hardware in tests and replay.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_ring.h"

class CSimulatedPacedSource {
public:
    // ring: where the bytes go (it takes them only while begun). pcm: the bytes to
    // play, once. bytesPerSecond: the capture format's byte rate
    // (> 0). speed: multiple of real time (> 0; 1.0 = real time). chunkBytes: bytes per
    // write (> 0), a multiple of the frame size. firstDataSeconds: real time from Start
    // before the first byte is captured, as a sound server takes a while to deliver the
    // first data of a new stream (>= 0; the rest follows at the pace from then).
    CSimulatedPacedSource(std::shared_ptr<CCaptureRing> ring, std::vector<std::uint8_t> pcm,
                          std::uint32_t bytesPerSecond, double speed, std::uint32_t chunkBytes,
                          double firstDataSeconds = 0.0);
    // Stops and joins the playing thread.
    ~CSimulatedPacedSource();
    CSimulatedPacedSource(const CSimulatedPacedSource&) = delete;
    CSimulatedPacedSource& operator=(const CSimulatedPacedSource&) = delete;

    // Starts playing from the first byte. False when already started.
    bool Start();
    // Ends playing at the next chunk and joins the thread. Safe to call twice.
    void Stop();
    // True once every byte has been written.
    bool Finished() const;

    // Reads the data chunk of a RIFF/WAVE file holding 16-bit mono integer PCM, found by
    // CWaveFileParser; a data chunk that runs past the end of the file gives the whole
    // frames that are there. False (outputs untouched) for an unreadable file or any
    // other layout.
    static bool ReadWavePcm16Mono(const std::string& path, std::vector<std::uint8_t>* pcm,
                                  std::uint32_t* sampleRate);

private:
    void Play();

    std::shared_ptr<CCaptureRing> m_ring;
    std::vector<std::uint8_t> m_pcm;
    std::uint32_t m_bytesPerSecond;
    double m_speed;
    std::uint32_t m_chunkBytes;
    double m_firstDataSeconds;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopRequested = false;
    bool m_finished = false;
    std::thread m_thread;
};
