#include "samples/sample_loader.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "base/wave_format.h"
#include "dsp/biquad.h"
#include "dsp/fft_correlator.h"
#include "dsp/pcm_decoder.h"
#include "dsp/sample_rate_converter.h"
#include "samples/read_only_file.h"
#include "samples/wave_file_parser.h"
#include "samples/wave_format_record.h"

namespace {

constexpr std::uint32_t kDescriptionSize = 64;  // bytes offered for the stream description
constexpr double kLevelFactor = 0.0025;         // minimum mean square over the interval

// Parser steps: create, open, stream and item counts, description, format record and
// data range of stream 0, item 0. The parser is released when this returns.
HRESULT QueryParser(const std::string& path, const MediaFileParserFactory& createParser,
                    WAVEFORMATEX* format, std::uint64_t* dataOffset, std::uint32_t* dataLength) {
    std::unique_ptr<IMediaFileParser> parser;
    HRESULT hr = createParser ? createParser(&parser) : E_POINTER;
    if (hr != S_OK) return hr;
    if (!parser) return E_FAIL;
    if ((hr = parser->Open(path)) != S_OK) return hr;

    std::uint32_t streams = 0;
    if ((hr = parser->GetStreamCount(&streams)) != S_OK) return hr;
    if (streams < 1) return E_FAIL;
    std::uint32_t items = 0;
    if ((hr = parser->GetItemCount(0, &items)) != S_OK) return hr;
    if (items < 1) return E_FAIL;

    char description[kDescriptionSize] = {};
    std::int32_t kind = 0;
    std::uint32_t formatSize = 0;
    hr = parser->GetStreamDescription(0, description, kDescriptionSize, &kind, &formatSize);
    if (hr != S_OK) return hr;

    std::unique_ptr<std::uint8_t[]> formatBytes(new (std::nothrow) std::uint8_t[formatSize]);
    if (!formatBytes) return E_OUTOFMEMORY;
    std::uint32_t written = 0;
    if ((hr = parser->GetFormat(0, formatBytes.get(), formatSize, &written)) != S_OK) return hr;
    // A record too short to hold the bit depth cannot be read as a format at all.
    if (written != formatSize || formatSize < kWaveFormatPcmBytes) return E_FAIL;
    *format = ReadWaveFormatRecord(formatBytes.get(), formatSize);
    if (format->nSamplesPerSec == 0 || format->nChannels == 0) return E_FAIL;

    std::uint32_t high = 0, low = 0, length = 0;
    if ((hr = parser->GetDataRange(0, 0, &high, &low, &length)) != S_OK) return hr;
    *dataOffset = (static_cast<std::uint64_t>(high) << 32) | low;
    *dataLength = length;
    return S_OK;
}

// Reads the data range. Only what the file can still deliver from the offset is
// allocated and read, so a header announcing more than the file holds costs nothing,
// and a range that starts beyond the end reads 0 bytes.
HRESULT ReadDataRange(const std::string& path, std::uint64_t offset, std::uint32_t length,
                      std::unique_ptr<std::uint8_t[]>* bytes, std::uint32_t* bytesRead) {
    CReadOnlyFile file;
    if (!file.Open(path)) return E_FAIL;
    const std::uint64_t size = file.Size();
    const std::uint64_t available = offset < size ? size - offset : 0;
    const auto toRead = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, available));
    if (toRead != 0) {
        bytes->reset(new (std::nothrow) std::uint8_t[toRead]);
        if (!*bytes) return E_OUTOFMEMORY;
    }
    std::size_t got = 0;
    if (!file.ReadAt(offset, bytes->get(), toRead, &got)) return E_FAIL;
    *bytesRead = static_cast<std::uint32_t>(got);
    return S_OK;
}

// The first `needed` values of the whole reference converted from sourceRate to
// targetRate (all of them when there are fewer), into *out. Only those count: the
// high-pass is causal and the analysis uses the first 2^digit values, and the
// converter's outputs do not depend on what follows them, so they are bit for bit
// those of converting everything. Input goes in small enough blocks that a rate
// raised a thousandfold (a reference declaring 1 Hz) never makes more than about
// `needed` values at a time. *origin (when not null) gets the conversion's origin
// (CSampleRateConverter::Origin).
HRESULT ConvertLeadingValues(const double* input, std::uint32_t count, std::uint32_t targetRate,
                             std::uint32_t sourceRate, std::uint32_t preFilterLength,
                             std::uint32_t needed, std::vector<double>* out, double* origin) {
    CSampleRateConverter converter;
    HRESULT hr = converter.Start(targetRate, sourceRate, preFilterLength);
    if (hr != S_OK) return hr;
    if (origin != nullptr) *origin = converter.Origin();
    out->clear();
    const double inputsPerOutput = static_cast<double>(sourceRate) / targetRate;
    std::uint32_t fed = 0;
    const double* produced = nullptr;
    std::uint32_t producedCount = 0;
    bool flushed = false;
    while (out->size() < needed && !flushed) {
        if (fed == count) {
            if ((hr = converter.Flush(&produced, &producedCount)) != S_OK) return hr;
            flushed = true;
        } else {
            const double wanted = static_cast<double>(needed - out->size()) * inputsPerOutput + 1;
            const std::uint32_t block = static_cast<std::uint32_t>(
                std::clamp(wanted, 1.0, static_cast<double>(std::min(count - fed, 4096u))));
            hr = converter.Process(input + fed, block, &produced, &producedCount);
            if (hr != S_OK) return hr;
            fed += block;
        }
        const std::uint32_t take = std::min<std::uint32_t>(
            producedCount, needed - static_cast<std::uint32_t>(out->size()));
        if (take > 0) out->insert(out->end(), produced, produced + take);
    }
    return S_OK;
}

// Steps after the argument checks and the record reset; the result of the load.
HRESULT LoadPrepared(CSoundSample* sample, const std::string& path, std::uint32_t sampleRate,
                     std::uint32_t analysisDigit, std::uint32_t lowPassFilterSize,
                     std::uint32_t lowFrequency, const MediaFileParserFactory& createParser) {
    WAVEFORMATEX format;
    std::uint64_t dataOffset = 0;
    std::uint32_t dataLength = 0;
    HRESULT hr = QueryParser(path, createParser, &format, &dataOffset, &dataLength);
    if (hr != S_OK) return hr;

    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint32_t bytesRead = 0;
    if ((hr = ReadDataRange(path, dataOffset, dataLength, &bytes, &bytesRead)) != S_OK) return hr;

    const std::uint32_t frameBytes =
        static_cast<std::uint32_t>(format.nChannels) * (format.wBitsPerSample / 8u);
    if (frameBytes == 0) return E_INVALIDARG;  // fewer than 8 bits per sample
    std::uint32_t count = bytesRead / frameBytes;
    if (count == 0) return E_FAIL;

    std::unique_ptr<double[]> values(new (std::nothrow) double[count]);
    if (!values) return E_OUTOFMEMORY;
    if ((hr = DecodePcm(&format, bytes.get(), bytesRead, values.get(), count)) != S_OK) return hr;
    bytes.reset();

    // Always converted, also at equal rates: the converter's half-sample interpolation
    // is part of the prepared reference.
    std::vector<double> converted;
    double origin = 0.0;  // source samples
    hr = ConvertLeadingValues(values.get(), count, sampleRate, format.nSamplesPerSec,
                              lowPassFilterSize, std::uint32_t{1} << analysisDigit, &converted,
                              &origin);
    if (hr != S_OK) return hr;
    // Prepared value j is the file near j / R + origin, so the file's first value is at
    // j = -origin * R (R = detection rate / file rate).
    const double startLag =
        -origin * static_cast<double>(sampleRate) / static_cast<double>(format.nSamplesPerSec);
    values.reset();

    const BiquadCoefficients highPass =
        DesignHighPass(static_cast<double>(lowFrequency) / static_cast<double>(sampleRate), 1.0);
    BiquadState state;
    ApplyBiquad(highPass, state, converted.data(), converted.size());

    sample->m_startLag = startLag;
    return PrepareSpectrum(sample, converted.empty() ? nullptr : converted.data(),
                           static_cast<std::uint32_t>(converted.size()), analysisDigit);
}

}  // namespace

HRESULT LoadSample(CSoundSample* sample, const std::string& path, std::uint32_t sampleRate,
                   std::uint32_t analysisDigit, std::uint32_t lowPassFilterSize,
                   std::uint32_t lowFrequency) {
    return LoadSample(sample, path, sampleRate, analysisDigit, lowPassFilterSize, lowFrequency,
                      CreateWaveFileParser);
}

HRESULT LoadSample(CSoundSample* sample, const std::string& path, std::uint32_t sampleRate,
                   std::uint32_t analysisDigit, std::uint32_t lowPassFilterSize,
                   std::uint32_t lowFrequency, const MediaFileParserFactory& createParser) {
    if (sample == nullptr) return E_POINTER;
    if (path.empty() || sampleRate == 0 || analysisDigit == 0 || lowPassFilterSize == 0 ||
        analysisDigit > kMaxAnalysisDigit)
        return E_INVALIDARG;

    sample->m_spectrum.reset();
    sample->m_power = -10.0;
    sample->m_path.clear();
    sample->m_startLag = 0.0;
    sample->m_active = 1;

    HRESULT hr;
    try {
        hr = LoadPrepared(sample, path, sampleRate, analysisDigit, lowPassFilterSize, lowFrequency,
                          createParser);
        if (hr == S_OK) sample->m_path = path;
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    } catch (...) {
        hr = E_FAIL;  // a parser that throws is a parser that failed
    }
    if (hr != S_OK) sample->m_spectrum.reset();
    return hr;
}

HRESULT PrepareSpectrum(CSoundSample* sample, const double* values, std::uint32_t count,
                        std::uint32_t digit) {
    if (sample == nullptr || values == nullptr) return E_POINTER;
    if (count == 0 || digit == 0 || digit > kMaxAnalysisDigit) return E_INVALIDARG;

    const std::uint32_t length = 1u << digit;
    sample->m_length = length;
    const std::size_t spectrumSize = 2 * static_cast<std::size_t>(length);
    sample->m_spectrum.reset(new (std::nothrow) ComplexValue[spectrumSize]());
    if (!sample->m_spectrum) return E_OUTOFMEMORY;

    // Longer samples are cut to the interval; shorter ones stay zero-padded.
    const std::uint32_t used = std::min(count, length);
    ComplexValue* spectrum = sample->m_spectrum.get();
    for (std::uint32_t i = 0; i < used; ++i) spectrum[i].re = values[i];

    try {
        CFftCorrelator transform;
        if (!transform.Transform(spectrum, static_cast<int>(digit) + 1)) return E_OUTOFMEMORY;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }

    double power = 0.0;
    for (std::uint32_t i = 0; i < used; ++i) power += values[i] * values[i];
    sample->m_power = power;

    // The bound is over the whole interval, not the sample's own length; equality passes.
    return power < kLevelFactor * static_cast<double>(length) ? E_FAIL : S_OK;
}
