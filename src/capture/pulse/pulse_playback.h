#pragma once
// Listening through PulseAudio: one playback stream on the server's default sink, fed
// from a copy of the samples by the stream's write callback on the main-loop thread and
// drained at the end, after which it is disconnected. The connection is made at the
// first Play (never at construction) and made again when the server went away. Every
// libpulse call is made under the main loop's lock; Playing() only reads a flag.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "capture/audio_playback.h"
#include "capture/pulse/pulse_connection.h"

class CPulsePlayback final : public IAudioPlayback {
public:
    CPulsePlayback() = default;
    CPulsePlayback(const CPulsePlayback&) = delete;
    CPulsePlayback& operator=(const CPulsePlayback&) = delete;
    // Ends the sound and disconnects; no callback runs on this object afterwards.
    ~CPulsePlayback() override;

    // Ends any sound still playing, then connects a playback stream in the samples'
    // format to the default sink and returns once the server has accepted it. False
    // with *error when there are no whole frames, the format is not one the server
    // takes, no server answers within the connection's time-out, or the stream fails.
    bool Play(std::span<const std::int16_t> samples, std::uint32_t rate, std::uint16_t channels,
              std::string* error) override;
    void Stop() override;
    bool Playing() const override { return m_playing.load(); }

private:
    // Under the lock: the stream and its drain go; no callback of theirs runs later.
    void CloseLocked();
    // Under the lock: up to `bytes` more of the sound to the stream; the drain once all
    // of it is there.
    void FeedLocked(std::size_t bytes);

    static void OnStreamState(pa_stream* stream, void* self);
    static void OnStreamWrite(pa_stream* stream, std::size_t bytes, void* self);
    static void OnDrained(pa_stream* stream, int success, void* self);

    std::shared_ptr<CPulseConnection> m_connection;
    pa_stream* m_stream = nullptr;
    pa_operation* m_drain = nullptr;
    std::vector<std::uint8_t> m_bytes;  // the sound, in the server's native 16-bit order
    std::size_t m_written = 0;          // bytes of it handed to the stream
    std::atomic<bool> m_playing{false};
};
