// Feeds arbitrary bytes to the WAVE reader (from memory and from a file) and to the
// whole reference loader. Any crash, leak, or read outside what the input holds is a
// finding; results themselves are not judged.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "samples/sample_loader.h"
#include "samples/wave_file_parser.h"

namespace {

// Loader parameters kept small so one input stays fast: 8000 Hz, intervals of 2^8.
constexpr std::uint32_t kRate = 8000, kDigit = 8, kTaps = 63, kLow = 75;

std::string TempFile() {
    static std::string path = [] {
        const char* base = std::getenv("TMPDIR");
        std::string p = std::string(base && *base ? base : "/tmp") + "/fuzz_wav_XXXXXX";
        const int fd = ::mkstemp(p.data());
        if (fd >= 0) ::close(fd);
        return p;
    }();
    return path;
}

bool WriteAll(const std::string& path, const std::uint8_t* data, std::size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CWaveFileParser memory;
    const HRESULT fromMemory = memory.OpenMemory(data, size);
    std::uint8_t format[64];
    std::uint32_t formatSize = 0, written = 0, high = 0, low = 0, length = 0;
    if (fromMemory == S_OK) {
        char text[64];
        std::int32_t kind = 0;
        memory.GetStreamDescription(0, text, sizeof text, &kind, &formatSize);
        memory.GetFormat(0, format, sizeof format, &written);
        memory.GetDataRange(0, 0, &high, &low, &length);
    }

    const std::string path = TempFile();
    if (!WriteAll(path, data, size)) return 0;
    CWaveFileParser file;
    if (file.Open(path) != fromMemory) std::abort();  // both entry points must agree

    CSoundSample sample;
    LoadSample(&sample, path, kRate, kDigit, kTaps, kLow);
    return 0;
}
