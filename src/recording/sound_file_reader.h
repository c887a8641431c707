#pragma once
// A recording read through libsndfile (every format it knows: WAV of any integer or
// float subtype, WAVE_FORMAT_EXTENSIBLE, W64, RF64, AIFF, CAF, FLAC, Ogg, MP3, ...),
// from a file, a stream or bytes in memory, as doubles at full scale 1.0 of one channel or the mix.
//
// Integer subtypes are read as 32-bit left-justified integers and scaled by 2^-31, so
// an n-bit sample v gives exactly v / 2^(n-1): a 16-bit value v / 32768 and an 8-bit
// unsigned u (u - 128) / 128, as the WAVE decoding of references gives them, and the
// same values stored in 24 or 32 bits or in FLAC give the same doubles. Float subtypes
// and lossy codecs are read as the library's normalised doubles (a float passes as it
// is stored).
//
// Damage in a compressed recording does not end the reading: every frame decoded
// before it is delivered, and in a regular file (or bytes in memory) the reader opens the
// file afresh and
// seeks to the first frame after it that decodes, giving the frames in between as
// silence, so everything after the damage keeps its place on the recording's clock.
// Decoder errors (a FLAC frame that fails its checksum or loses sync) are found by the
// library's error state; pages missing from an Ogg stream, which the library decodes
// over without an error, by its log, which is read after every kWatchedFrames frames.
// A stream cannot be searched: there a decoder error ends the reading, and a missing
// Ogg page is named while the decoding goes on.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "recording/channel_choice.h"
#include "recording/decode_damage.h"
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
    // Opens the bytes of a sound file held in memory, as Open opens a regular file of
    // those bytes: the same frames, damage and errors. bytes must stay in place until
    // the reader is destroyed.
    bool OpenMemory(std::span<const std::uint8_t> bytes, const ChannelChoice& channel,
                    std::string* error);

    // True when path is standard input ("-") or names something that is not a regular
    // file (a FIFO, a character device): it can be read only once, front to back.
    static bool IsStreamPath(const std::string& path);

    std::uint32_t Rate() const { return m_rate; }          // frames per second
    std::uint32_t Channels() const { return m_channels; }  // values per frame
    // Frames the file holds as the library counts them; nullopt for a stream.
    std::optional<std::uint64_t> Frames() const;
    std::uint64_t FramesRead() const { return m_framesRead; }

    // Reads up to count frames into values, one value per frame; *got = 0 at the end.
    // FramesRead() counts the silence given for damaged stretches. False with *error
    // set when the bytes cannot be read on (a system read error).
    bool Read(double* values, std::size_t count, std::size_t* got, std::string* error);

    // True for a regular file (or bytes in memory) of uncompressed integer or float
    // samples, where a frame's place in the file is fixed: Seek there gives exactly the
    // frames a reading from the start gives from there on.
    bool SeeksExactly() const { return m_seeksExactly; }
    // Only when SeeksExactly: goes to frame `frame` (<= Frames()), so the next Read
    // starts there and FramesRead() counts from there. False when the library refuses.
    bool Seek(std::uint64_t frame);

    // Once the end is read: a RIFF/WAVE, RF64 or Wave64 data chunk that announced more
    // bytes than the file held, as "damaged: the data chunk announces N bytes, the file
    // holds M"; else the damage met in decoding (see CDecodeDamage::Text), as "damaged
    // at 1.536 s (flac decoder lost sync): 0.512 s replaced by silence"; empty when the
    // recording is whole (also for the sizes a streaming writer leaves).
    std::string Damage() const;

    // Frames read between two looks at the log of an Ogg stream: a missing page is
    // placed to within this many frames.
    static constexpr std::size_t kWatchedFrames = 256;

private:
    // Open's work once m_input is open.
    bool OpenInput(const ChannelChoice& channel, std::string* error);
    bool OpenLibrary(std::string* error);
    // Library frames into values (the chosen channel or the mix); frames read.
    std::size_t ReadLibrary(double* values, std::size_t count);
    // Reading went wrong at frame `at`: search on past it, or end. hole: pages missing
    // (the library decodes on by itself), else a decoder error (it stops).
    void Recover(std::uint64_t at, const std::string& reason, std::optional<std::uint64_t> byte,
                 bool hole);
    // The first frame after `at` from which a fresh opening of the file decodes, with
    // the library left there; nullopt when there is none.
    std::optional<std::uint64_t> SearchFrom(std::uint64_t at);
    // Opens the file afresh and seeks to frame `target`: the frame it stands at (not
    // before target), or nullopt when the seek fails.
    std::optional<std::uint64_t> ReopenAt(std::uint64_t target);
    std::string LogText() const;
    // The end of the audio: names an end before the file's announced length.
    void CheckEnd();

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

    bool m_watchLog = false;      // an Ogg stream: missing pages show in the log
    bool m_exactLength = false;   // FLAC and Ogg announce their length to the frame
    bool m_seeksExactly = false;  // see SeeksExactly
    std::size_t m_logLength = 0;  // log characters already looked at
    std::uint64_t m_silence = 0;  // frames of silence still owed for a damaged stretch
    bool m_undecodable = false;   // nothing more can be decoded
    CDecodeDamage m_decodeDamage;

    std::vector<std::int32_t> m_integers;  // one read's interleaved frames
    std::vector<double> m_doubles;
};
