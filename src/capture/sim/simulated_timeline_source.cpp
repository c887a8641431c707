#include "capture/sim/simulated_timeline_source.h"

#include <algorithm>
#include <utility>

namespace {

// How often a write held back by the reader looks again whether it may go on.
constexpr std::chrono::microseconds kReaderPoll{200};

}  // namespace

CSimulatedTimelineSource::CSimulatedTimelineSource(std::shared_ptr<CSimulatedRing> ring,
                                                   SimulatedTimelineAudio audio,
                                                   std::uint32_t framesPerSecond, double speed,
                                                   std::uint32_t chunkFrames,
                                                   Clock::time_point setAt)
    : m_ring(std::move(ring)),
      m_audio(std::move(audio)),
      m_framesPerSecond(framesPerSecond == 0 ? 1 : framesPerSecond),
      m_speed(speed > 0.0 ? speed : 1.0),
      m_chunkFrames(chunkFrames == 0 ? 1 : chunkFrames),
      m_setAt(setAt) {
    // A write never exceeds half the ring (a quarter of its bytes in 16-bit frames), so
    // one can always follow the reader.
    if (m_ring) {
        m_chunkFrames = std::max<std::uint32_t>(1, std::min(m_chunkFrames, m_ring->Size() / 4));
    }
    m_values.resize(m_chunkFrames);
    m_bytes.resize(2 * static_cast<std::size_t>(m_chunkFrames));
}

CSimulatedTimelineSource::~CSimulatedTimelineSource() {
    Stop();
}

std::uint64_t CSimulatedTimelineSource::PositionAt(Clock::time_point setAt, Clock::time_point now,
                                                   std::uint32_t framesPerSecond, double speed) {
    if (now <= setAt) {
        return 0;
    }
    const double seconds = std::chrono::duration<double>(now - setAt).count();
    return static_cast<std::uint64_t>(seconds * speed * framesPerSecond);
}

bool CSimulatedTimelineSource::Start(std::uint64_t first) {
    if (m_thread.joinable() || !m_ring || !m_audio) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopRequested = false;
    }
    m_thread = std::thread([this, first] { Play(first); });
    return true;
}

void CSimulatedTimelineSource::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopRequested = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool CSimulatedTimelineSource::WaitUntil(Clock::time_point when) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_wake.wait_until(lock, when, [this] { return m_stopRequested; });
}

void CSimulatedTimelineSource::Play(std::uint64_t first) {
    const double framesPerRealSecond = m_framesPerSecond * m_speed;
    const std::uint64_t chunkBytes = m_bytes.size();
    for (std::uint64_t frame = first;; frame += m_chunkFrames) {
        // A chunk is captured once the clock has covered its last frame.
        const Clock::time_point due =
            m_setAt + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                          static_cast<double>(frame + m_chunkFrames) / framesPerRealSecond));
        if (!WaitUntil(due)) {
            return;
        }
        // The reader must have locked enough that this write leaves it less than a
        // ring of unread bytes, or the reader would count the lap as lost periods.
        while (m_ring->TotalBytesCaptured() + chunkBytes >=
               m_ring->BytesLocked() + m_ring->Size()) {
            if (!WaitUntil(Clock::now() + kReaderPoll)) {
                return;
            }
        }
        m_audio(frame, m_values.data(), m_values.size());
        for (std::size_t i = 0; i < m_values.size(); ++i) {
            const auto v = static_cast<std::uint16_t>(m_values[i]);
            m_bytes[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
            m_bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        m_ring->Write(m_bytes.data(), static_cast<std::uint32_t>(chunkBytes));
    }
}
