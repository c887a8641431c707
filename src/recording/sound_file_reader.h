#pragma once
// A recording read through libsndfile (every format it knows: WAV of any integer or
// float subtype, WAVE_FORMAT_EXTENSIBLE, W64, RF64, AIFF, CAF, FLAC, Ogg, MP3, ...),
// from a file or a stream, as doubles at full scale 1.0 of one channel or the mix.
//
// Integer subtypes are read as 32-bit left-justified integers and scaled by 2^-31, so
// an n-bit sample v gives exactly v / 2^(n-1): a 16-bit value v / 32768 and an 8-bit
// unsigned u (u - 128) / 128, as the WAVE decoding of references gives them, and the
// same values stored in 24 or 32 bits or in FLAC give the same doubles. Float subtypes
// and lossy codecs are read as the library's normalised doubles (a float passes as it
// is stored).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "recording/channel_choice.h"
#include "recording/input_bytes.h"
#include "recording/wave_data_chunk.h"

struct sf_private_tag;  // libsndfile's SNDFILE

class CSoundFileReader {
public:
    CSoundFileReader() = default;
    ~CSoundFileReader();
    CSoundFileReader(const CSoundFileReader&) = delete;
    CSoundFileReader& operator=(const CSoundFileReader&) = delete;

    // Opens path, or standard input for "-", and picks the channel. False with *error:
    // the system's reason for a file that cannot be opened, the library's for one that
    // opens but is not a sound file it reads, or the channel the file lacks.
    bool Open(const std::string& path, const ChannelChoice& channel, std::string* error);

    // True when path is standard input ("-") or names something that is not a regular
    // file (a FIFO, a character device): it can be read only once, front to back.
    static bool IsStreamPath(const std::string& path);

    std::uint32_t Rate() const { return m_rate; }          // frames per second
    std::uint32_t Channels() const { return m_channels; }  // values per frame
    // Frames the file holds as the library counts them; nullopt for a stream.
    std::optional<std::uint64_t> Frames() const;
    std::uint64_t FramesRead() const { return m_framesRead; }

    // Reads up to count frames into values, one value per frame; *got = 0 at the end.
    // False with *error set when the file cannot be read on.
    bool Read(double* values, std::size_t count, std::size_t* got, std::string* error);

    // Once the end is read: a RIFF/WAVE, RF64 or Wave64 data chunk that announced more
    // bytes than the file held, as "damaged: the data chunk announces N bytes, the file
    // holds M"; empty otherwise (also for the sizes a streaming writer leaves).
    std::string Damage() const;

private:
    bool OpenLibrary(std::string* error);

    CInputBytes m_input;
    sf_private_tag* m_file = nullptr;
    std::uint32_t m_rate = 0;
    std::uint32_t m_channels = 0;
    std::uint64_t m_frames = 0;
    bool m_floatValued = false;  // float subtypes and lossy codecs: read as doubles
    ChannelChoice m_channel;
    std::uint64_t m_framesRead = 0;
    bool m_ended = false;
    std::optional<WaveDataChunk> m_data;

    std::vector<std::int32_t> m_integers;  // one read's interleaved frames
    std::vector<double> m_doubles;
};
