#include "capture/sim/simulated_paced_source.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

namespace {

std::uint32_t ReadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t ReadU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

}  // namespace

CSimulatedPacedSource::CSimulatedPacedSource(std::shared_ptr<CCaptureRing> ring,
                                             std::vector<std::uint8_t> pcm,
                                             std::uint32_t bytesPerSecond, double speed,
                                             std::uint32_t chunkBytes)
    : m_ring(std::move(ring)),
      m_pcm(std::move(pcm)),
      m_bytesPerSecond(bytesPerSecond == 0 ? 1 : bytesPerSecond),
      m_speed(speed > 0.0 ? speed : 1.0),
      m_chunkBytes(chunkBytes == 0 ? 2 : chunkBytes) {}

CSimulatedPacedSource::~CSimulatedPacedSource() {
    Stop();
}

bool CSimulatedPacedSource::Start() {
    if (m_thread.joinable() || !m_ring) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopRequested = false;
        m_finished = false;
    }
    m_thread = std::thread([this] { Play(); });
    return true;
}

void CSimulatedPacedSource::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopRequested = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool CSimulatedPacedSource::Finished() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_finished;
}

void CSimulatedPacedSource::Play() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    std::size_t written = 0;
    while (written < m_pcm.size()) {
        const std::size_t run = std::min<std::size_t>(m_chunkBytes, m_pcm.size() - written);
        // A chunk becomes available once real time (scaled by the speed) has covered it.
        const double due = static_cast<double>(written + run) / (m_bytesPerSecond * m_speed);
        const Clock::time_point when =
            start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(due));
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_wake.wait_until(lock, when, [this] { return m_stopRequested; })) {
                return;
            }
        }
        m_ring->Write(m_pcm.data() + written, run);
        written += run;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_finished = true;
}

bool CSimulatedPacedSource::ReadWavePcm16Mono(const std::string& path,
                                              std::vector<std::uint8_t>* pcm,
                                              std::uint32_t* sampleRate) {
    if (pcm == nullptr || sampleRate == nullptr) {
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF" ||
        std::string(bytes.begin() + 8, bytes.begin() + 12) != "WAVE") {
        return false;
    }
    bool formatOk = false;
    std::uint32_t rate = 0;
    std::size_t at = 12;
    // Chunks: 4-byte id, 4-byte little-endian size, data padded to an even length.
    while (at + 8 <= bytes.size()) {
        const std::string id(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                             bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
        const std::uint64_t size = ReadU32(bytes.data() + at + 4);
        const std::size_t body = at + 8;
        if (body + size > bytes.size()) {
            if (id != "data") {
                return false;
            }
        }
        if (id == "fmt ") {
            if (size < 16) {
                return false;
            }
            const std::uint8_t* f = bytes.data() + body;
            formatOk = ReadU16(f) == 1 && ReadU16(f + 2) == 1 && ReadU16(f + 14) == 16;
            rate = ReadU32(f + 4);
        } else if (id == "data") {
            if (!formatOk || rate == 0) {
                return false;
            }
            // A data chunk longer than the file keeps what is there, in whole frames.
            std::size_t length =
                static_cast<std::size_t>(std::min<std::uint64_t>(size, bytes.size() - body));
            length -= length % 2;
            pcm->assign(bytes.begin() + static_cast<std::ptrdiff_t>(body),
                        bytes.begin() + static_cast<std::ptrdiff_t>(body + length));
            *sampleRate = rate;
            return true;
        }
        at = body + static_cast<std::size_t>(size) + static_cast<std::size_t>(size & 1);
    }
    return false;
}
