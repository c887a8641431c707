#pragma once
// Plays a timeline of 16-bit mono audio into a capture ring on a thread of its own: the
// stand-in for a device that keeps capturing whether anyone listens or not. The
// timeline is a clock that starts when the caller sets it and runs at `speed` times
// real time: frame f of it is captured at setAt + f / (framesPerSecond * speed). A
// capture started at any time begins with the frame the clock has reached, so one
// started after a pause (a vanished server) resumes where a real device would be, and
// the audio of the pause is lost. The values come from a generator asked for
// absolute frame ranges, so a day of audio costs no memory.
//
// A capture never loses audio to a slow reader: a write that would overwrite values
// the reader has not locked yet waits for it, so a loaded machine delays the audio
// (the capture falls behind the clock, then catches up as fast as the reader takes it)
// instead of overrunning the ring. Only a stop loses audio.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/sim/simulated_ring.h"

// Fills values[0 .. count) with timeline frames first .. first + count - 1 (16-bit
// mono). Called on the source's thread, possibly for the same frames more than once:
// it must give the same values every time for the same frames.
using SimulatedTimelineAudio =
    std::function<void(std::uint64_t first, std::int16_t* values, std::size_t count)>;

class CSimulatedTimelineSource {
public:
    using Clock = std::chrono::steady_clock;

    // ring: the view of the ring to play into (it takes values only while begun); its
    // count of bytes locked is the reader's progress. audio: the generator (non-null).
    // framesPerSecond: the capture rate (> 0, Hz). speed: multiple of real time (> 0;
    // 1.0 = real time). chunkFrames: frames per write (> 0; at most a quarter of the
    // ring's bytes in frames are written at a time). setAt: when the timeline's frame 0
    // was captured.
    CSimulatedTimelineSource(std::shared_ptr<CSimulatedRing> ring, SimulatedTimelineAudio audio,
                             std::uint32_t framesPerSecond, double speed, std::uint32_t chunkFrames,
                             Clock::time_point setAt);
    // Stops and joins the playing thread.
    ~CSimulatedTimelineSource();
    CSimulatedTimelineSource(const CSimulatedTimelineSource&) = delete;
    CSimulatedTimelineSource& operator=(const CSimulatedTimelineSource&) = delete;

    // The timeline frame the clock has reached at `now` (frames since setAt, rounded
    // down; 0 before setAt).
    static std::uint64_t PositionAt(Clock::time_point setAt, Clock::time_point now,
                                    std::uint32_t framesPerSecond, double speed);

    // Starts playing from timeline frame `first` (the caller takes it from PositionAt
    // just before the ring begins). False when already started.
    bool Start(std::uint64_t first);
    // Ends playing at the next chunk and joins the thread. Safe to call twice.
    void Stop();

private:
    void Play(std::uint64_t first);
    // Waits until `when` or a stop; false on a stop.
    bool WaitUntil(Clock::time_point when);

    std::shared_ptr<CSimulatedRing> m_ring;
    SimulatedTimelineAudio m_audio;
    std::uint32_t m_framesPerSecond;
    double m_speed;
    std::uint32_t m_chunkFrames;
    Clock::time_point m_setAt;
    std::vector<std::int16_t> m_values;  // one chunk, as generated
    std::vector<std::uint8_t> m_bytes;   // the same, little-endian
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopRequested = false;
    std::thread m_thread;
};
