/*
 * Writes a PCM copy into a capture ring from its own thread at a paced rate, and reads 16-bit mono
 * PCM from a WAVE file for use as such a source. Start launches Play, which sleeps until each
 * chunk's due time and then writes it; Stop sets a flag under the mutex and wakes the sleep, so a
 * stop ends the thread within one wait rather than after the whole sound.
 */
#include "capture/sim/simulated_paced_source.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/wave_format.h"
#include "samples/read_only_file.h"
#include "samples/wave_file_parser.h"
#include "samples/wave_format_record.h"

CSimulatedPacedSource::CSimulatedPacedSource(std::shared_ptr<CCaptureRing> ring,
                                             std::vector<std::uint8_t> pcm,
                                             std::uint32_t bytesPerSecond, double speed,
                                             std::uint32_t chunkBytes, double firstDataSeconds)
    : m_ring(std::move(ring)),
      m_pcm(std::move(pcm)),
      m_bytesPerSecond(bytesPerSecond == 0 ? 1 : bytesPerSecond),
      m_speed(speed > 0.0 ? speed : 1.0),
      m_chunkBytes(chunkBytes == 0 ? 2 : chunkBytes),
      m_firstDataSeconds(firstDataSeconds > 0.0 ? firstDataSeconds : 0.0) {}

CSimulatedPacedSource::~CSimulatedPacedSource() {
    Stop();
}

bool CSimulatedPacedSource::Start() {
    // A second Start while the thread exists, or a source without a ring, is refused.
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
    // The first chunk is captured (its sound begins) m_firstDataSeconds from now.
    const Clock::time_point start =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(m_firstDataSeconds));
    std::size_t written = 0;
    while (written < m_pcm.size()) {
        const std::size_t run = std::min<std::size_t>(m_chunkBytes, m_pcm.size() - written);
        // A chunk becomes available once real time (scaled by the speed) has covered it.
        const double due = static_cast<double>(written + run) / (m_bytesPerSecond * m_speed);
        const Clock::time_point when =
            start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(due));
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // True only once the stop flag is set, so the thread leaves without writing; a wait
            // that times out writes the chunk.
            if (m_wake.wait_until(lock, when, [this] { return m_stopRequested; })) {
                return;
            }
        }
        // Written outside the mutex, so Stop can set its flag without waiting for the ring write.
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
    // The chunk walk is the WAVE parser's; the format record is at least 16 bytes.
    CWaveFileParser parser;
    std::uint8_t record[kWaveFormatPcmBytes];
    std::uint32_t written = 0;
    std::uint32_t offsetHigh = 0;
    std::uint32_t offsetLow = 0;
    std::uint32_t declared = 0;
    // The format must fill the whole record, or the file is refused.
    if (parser.Open(path) != S_OK || parser.GetFormat(0, record, sizeof record, &written) != S_OK ||
        written != sizeof record ||
        parser.GetDataRange(0, 0, &offsetHigh, &offsetLow, &declared) != S_OK) {
        return false;
    }
    const WAVEFORMATEX format = ReadWaveFormatRecord(record, sizeof record);
    const std::uint32_t rate = format.nSamplesPerSec;
    if (format.wFormatTag != WAVE_FORMAT_PCM || format.nChannels != 1 ||
        format.wBitsPerSample != 16 || rate == 0) {
        return false;
    }
    CReadOnlyFile file;
    if (!file.Open(path)) {
        return false;
    }
    // A data chunk longer than the file keeps what is there, in whole frames.
    const std::uint64_t offset = static_cast<std::uint64_t>(offsetHigh) << 32 | offsetLow;
    // The read is bounded by what the file holds: 10000 declared bytes at offset 44 of a 5044-byte
    // file read 5000.
    const std::uint64_t available = offset < file.Size() ? file.Size() - offset : 0;
    std::vector<std::uint8_t> bytes(
        static_cast<std::size_t>(std::min<std::uint64_t>(declared, available)));
    std::size_t got = 0;
    if (!file.ReadAt(offset, bytes.data(), bytes.size(), &got)) {
        return false;
    }
    // An odd byte count drops its last byte so only whole 16-bit frames remain.
    bytes.resize(got - got % 2);
    *pcm = std::move(bytes);
    *sampleRate = rate;
    return true;
}
