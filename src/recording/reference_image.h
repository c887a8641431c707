#pragma once
// A reference for the window's loader. A RIFF/WAVE file the loader decodes (8- or
// 16-bit PCM, one or two channels) is given to it as it is. Any other sound file that
// libsndfile reads is decoded (its first channel, rounded and clipped to 16 bits at its
// own rate) into a 16-bit mono PCM WAVE image held in an anonymous memory file, and the
// loader reads that image by its /proc path exactly as it reads a WAVE reference.
#include <cstdint>
#include <string>

class CReferenceImage {
public:
    CReferenceImage() = default;
    ~CReferenceImage();
    CReferenceImage(const CReferenceImage&) = delete;
    CReferenceImage& operator=(const CReferenceImage&) = delete;

    // A reference file's largest size, bytes: a few minutes of any format.
    static constexpr std::uint64_t kMaxReferenceBytes = std::uint64_t{256} << 20;

    // Prepares path. False with *error set when it is not a regular file, is larger
    // than kMaxReferenceBytes, or libsndfile reads it but it cannot be decoded into an
    // image; a file nobody reads is left to the loader and its message.
    bool Prepare(const std::string& path, std::string* error);

    // What the loader is to open: the path itself, or the image's path.
    const std::string& LoaderPath() const { return m_loaderPath; }
    // True when the loader reads a decoded image.
    bool Decoded() const { return m_fd >= 0; }

private:
    bool WriteImage(const std::string& path, std::string* error);

    int m_fd = -1;
    std::string m_loaderPath;
};
