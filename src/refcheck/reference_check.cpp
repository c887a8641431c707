#include "refcheck/reference_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>

#include "base/json_text.h"
#include "detector/signal_detector.h"
#include "detector/threshold_rule.h"
#include "dsp/biquad.h"
#include "dsp/complex_value.h"
#include "dsp/fft_correlator.h"
#include "dsp/sample_rate_converter.h"
#include "recording/recording_stream.h"
#include "recording/reference_image.h"
#include "recording/sound_file_reader.h"
#include "workflow/detection_run.h"

namespace {

// More of a reference's energy than this below LowFrequency is a problem.
constexpr double kMostlyLow = 0.5;
// Side peaks nearer the main one than this (ms) are its own oscillation, not another
// place in time where the sound matches itself.
constexpr double kNearestSideMs = 2.5;
// The mixing test: ratios from +20 dB down to -10 dB, 1 dB apart.
constexpr int kHighestRatio = 20;
constexpr int kLowestRatio = -10;

// A reference as the analysis prepares it, before the high-pass: its first channel
// through the rate converter, which runs even at equal rates (its half-sample
// interpolation is part of the prepared reference); at most `most` values. Mixing this
// into noise measures the engine with the sound aligned to the template.
bool ReadReference(const std::string& path, const DetectorParameters& p, std::size_t most,
                   std::vector<double>* values, double* seconds, std::string* error) {
    CSoundFileReader reader;
    CSampleRateConverter converter;
    if (!reader.Open(path, ChannelChoice{}, error) ||
        converter.Start(static_cast<std::uint32_t>(p.sampleRate), reader.Rate(),
                        static_cast<std::uint32_t>(p.lowPassFilterSize)) != S_OK) {
        *error = path + ": " + (error->empty() ? "cannot convert its rate" : *error);
        return false;
    }
    const std::optional<std::uint64_t> frames = reader.Frames();
    *seconds = frames ? static_cast<double>(*frames) / reader.Rate() : 0.0;
    values->clear();
    std::vector<double> block(1 << 14);
    const double* out = nullptr;
    std::uint32_t count = 0;
    std::size_t got = 0;
    while (values->size() < most) {
        if (!reader.Read(block.data(), block.size(), &got, error)) {
            *error = path + ": " + *error;
            return false;
        }
        const HRESULT hr =
            got > 0 ? converter.Process(block.data(), static_cast<std::uint32_t>(got), &out, &count)
                    : converter.Flush(&out, &count);
        if (hr != S_OK) {
            *error = path + ": cannot convert its rate";
            return false;
        }
        values->insert(values->end(), out,
                       out + std::min<std::size_t>(count, most - values->size()));
        if (got == 0) break;
    }
    return true;
}

// A background recording at the detection rate as doubles (full scale 1.0), as a
// recording of it reaches the analysis; at most `most` values.
bool ReadAtRate(const std::string& path, const DetectorParameters& p, std::size_t most,
                std::vector<double>* values, double* seconds, std::string* error) {
    CRecordingStream stream;
    if (!stream.Open(path, static_cast<std::uint32_t>(p.sampleRate),
                     static_cast<std::uint32_t>(p.lowPassFilterSize), ChannelChoice{}, error)) {
        *error = path + ": " + *error;
        return false;
    }
    *seconds = stream.SourceSeconds();
    std::vector<std::uint8_t> block(1 << 16);
    values->clear();
    std::size_t got = 0;
    while (values->size() < most && stream.Read(block.data(), block.size(), &got, error)) {
        if (got == 0) return true;
        for (std::size_t i = 0; i + 1 < got && values->size() < most; i += 2) {
            const auto v = static_cast<std::int16_t>(block[i] | (block[i + 1] << 8));
            values->push_back(v / 32768.0);
        }
    }
    if (values->size() >= most) return true;
    *error = path + ": " + *error;
    return false;
}

// The unscaled DFT of values zero-padded to 2^k.
std::vector<ComplexValue> Spectrum(const std::vector<double>& values, int k) {
    std::vector<ComplexValue> x(std::size_t{1} << k, ComplexValue{0.0, 0.0});
    for (std::size_t i = 0; i < values.size() && i < x.size(); ++i) x[i].re = values[i];
    CFftCorrelator transform;
    transform.Transform(x.data(), k);
    return x;
}

// Correlation of two signals from their spectra (both 2^k long, zero-padded to at least
// twice their length): c[t] = sum a[n] b[n + t] for t = -(M/2) .. M/2 - 1 at index t mod M.
std::vector<double> Correlation(const std::vector<ComplexValue>& a,
                                const std::vector<ComplexValue>& b, int k) {
    // conj(A) B transformed forward is M times the correlation reversed in time; the
    // magnitudes the checks read do not depend on the direction.
    std::vector<ComplexValue> product(a.size());
    for (std::size_t m = 0; m < a.size(); ++m) {
        product[m] = {a[m].re * b[m].re + a[m].im * b[m].im, a[m].re * b[m].im - a[m].im * b[m].re};
    }
    CFftCorrelator transform;
    transform.Transform(product.data(), k);
    std::vector<double> c(product.size());
    for (std::size_t t = 0; t < c.size(); ++t) c[t] = product[t].re / static_cast<double>(c.size());
    return c;
}

double Energy(const std::vector<double>& values) {
    double sum = 0.0;
    for (const double v : values) sum += v * v;
    return sum;
}

// Collects the highest similarity and whether any report was detected.
class CBestReport : public IReportReceiver {
public:
    void PostReport(int /*sampleIndex*/, std::unique_ptr<DetectionReport> report) override {
        if (!report) return;
        best = std::max(best, report->maxSimilarity);
        detected = detected || report->detected != 0;
    }
    double best = -1.0;
    bool detected = false;
};

std::string Percent(double fraction) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f%%", fraction * 100.0);
    return text;
}

// The mixing test of one reference: `noise` (unit mean square, long enough) scaled to
// each ratio against the reference's mean square, the reference added half an
// interval past the first, the mix analysed from rest.
void MixInNoise(const std::vector<double>& reference, const std::vector<double>& noise,
                CSignalDetector& detector, CBestReport& best, std::uint32_t n,
                ReferenceCheck* check) {
    const double power = Energy(reference) / static_cast<double>(reference.size());
    const std::size_t at = n + n / 2;
    std::vector<double> mix(noise.size());
    std::vector<std::uint8_t> pcm(2 * noise.size());
    bool unbroken = true;
    for (int ratio = kHighestRatio; ratio >= kLowestRatio; --ratio) {
        const double scale = std::sqrt(power / std::pow(10.0, ratio / 10.0));
        double peak = 0.0;
        for (std::size_t i = 0; i < mix.size(); ++i) {
            mix[i] = scale * noise[i];
            if (i >= at && i - at < reference.size()) mix[i] += reference[i - at];
            peak = std::max(peak, std::fabs(mix[i]));
        }
        // Loud mixes are brought below full scale rather than clipped.
        const double gain = peak > 0.9 ? 0.9 / peak : 1.0;
        for (std::size_t i = 0; i < mix.size(); ++i) {
            const long v = std::lround(mix[i] * gain * 32768.0);
            const auto s = static_cast<std::int16_t>(std::clamp(v, -32768L, 32767L));
            pcm[2 * i] = static_cast<std::uint8_t>(s & 0xFF);
            pcm[2 * i + 1] = static_cast<std::uint8_t>((s >> 8) & 0xFF);
        }
        best.best = -1.0;
        best.detected = false;
        detector.BeginRecordingRunAt(BiquadState{}, false, 0);
        detector.ProcessBlock(pcm.data(), static_cast<std::int32_t>(pcm.size()));
        check->noise.emplace_back(ratio, best.best);
        unbroken = unbroken && best.detected;
        if (unbroken) check->lowestDetecting = ratio;
    }
}

// The result as one JSON object; level_db -999 stands for a reference with no energy.
std::string FormatReferenceCheckJson(const ReferenceCheckResult& result) {
    CJsonText json;
    json.BeginObject().Key("references").BeginArray();
    for (const ReferenceCheck& c : result.references) {
        json.BeginObject();
        json.Key("file").String(c.path);
        json.Key("seconds").Fixed(c.seconds, 6);
        json.Key("used_seconds").Fixed(c.usedSeconds, 6);
        json.Key("used_values").Number(c.usedValues);
        json.Key("level_db").Fixed(std::isfinite(c.levelDb) ? c.levelDb : -999.0, 2);
        json.Key("low_share").Fixed(c.lowShare, 4);
        json.Key("side_peak").Fixed(c.sidePeak, 4);
        json.Key("side_peak_ms").Fixed(c.sidePeakMs, 3);
        json.Key("noise").BeginArray();
        for (const auto& [ratio, similarity] : c.noise) {
            json.BeginObject().Key("snr_db").Number(ratio);
            json.Key("similarity").Fixed(similarity, 4).EndObject();
        }
        json.EndArray();
        json.Key("detects_down_to_db");
        if (c.lowestDetecting) {
            json.Number(*c.lowestDetecting);
        } else {
            json.Null();
        }
        json.Key("problems").BeginArray();
        for (const std::string& problem : c.problems) json.String(problem);
        json.EndArray().EndObject();
    }
    json.EndArray().Key("pairs").BeginArray();
    for (const ReferencePair& pair : result.pairs) {
        json.BeginObject();
        json.Key("first").String(result.references[pair.first].path);
        json.Key("second").String(result.references[pair.second].path);
        json.Key("similarity").Fixed(pair.similarity, 4);
        if (!pair.problem.empty()) json.Key("problem").String(pair.problem);
        json.EndObject();
    }
    json.EndArray().Key("problems").Number(result.problems);
    return json.EndObject().Text();
}

}  // namespace

bool CheckReferences(const std::vector<std::string>& paths, const DetectorParameters& parameters,
                     const std::string& background, ReferenceCheckResult* result,
                     std::string* error) {
    const DetectorParameters& p = parameters;
    const std::uint32_t n = std::uint32_t{1} << p.analysisDigit;
    result->background = background;
    const int k = static_cast<int>(p.analysisDigit) + 1;  // transforms of 2N
    const double rate = p.sampleRate;
    // The fraction the analysis detects above (p.threshold is 1 .. 100 here). The side
    // peak and pair checks below warn "at or above" it: a warning about a template,
    // not the detection rule, so a value equal to the fraction is reported too.
    const double threshold = ThresholdFraction(static_cast<std::uint32_t>(p.threshold));
    const BiquadCoefficients highPass = DesignHighPass(p.lowFrequency / rate, 1.0);

    // The noise of the mixing test: four intervals and the longest reference.
    std::vector<std::vector<double>> audio(paths.size());
    std::size_t longest = 0;
    for (std::size_t r = 0; r < paths.size(); ++r) {
        ReferenceCheck check;
        check.path = paths[r];
        // The analysis uses the first interval; the mixing test puts in one more, so that
        // a long sound goes on past it as it would in the field.
        if (!ReadReference(paths[r], p, 2 * static_cast<std::size_t>(n), &audio[r], &check.seconds,
                           error)) {
            return false;
        }
        if (audio[r].empty()) {
            *error = paths[r] + ": no audio";
            return false;
        }
        longest = std::max(longest, audio[r].size());
        result->references.push_back(check);
    }
    const std::size_t noiseLength = 4 * static_cast<std::size_t>(n) + longest;
    std::vector<double> noise;
    if (background.empty()) {
        std::mt19937 rng(1);
        std::normal_distribution<double> gauss(0.0, 1.0);
        noise.resize(noiseLength);
        for (double& v : noise) v = gauss(rng);
    } else {
        double ignored = 0.0;
        std::vector<double> stretch;
        if (!ReadAtRate(background, p, noiseLength, &stretch, &ignored, error)) return false;
        const double power = stretch.empty() ? 0.0 : Energy(stretch) / stretch.size();
        if (!(power > 0.0)) {
            *error = background + ": silent, no background to mix into";
            return false;
        }
        // Repeated when shorter, brought to unit mean square.
        noise.resize(noiseLength);
        for (std::size_t i = 0; i < noiseLength; ++i) {
            noise[i] = stretch[i % stretch.size()] / std::sqrt(power);
        }
    }

    std::vector<std::vector<ComplexValue>> spectra(paths.size());
    std::vector<double> energies(paths.size());
    for (std::size_t r = 0; r < paths.size(); ++r) {
        ReferenceCheck& check = result->references[r];
        const std::vector<double>& values = audio[r];
        check.usedValues = static_cast<std::uint32_t>(std::min<std::size_t>(values.size(), n));
        check.usedSeconds = check.usedValues / rate;
        std::vector<double> used(values.begin(), values.begin() + check.usedValues);

        // Energy below the corner, from the spectrum of the values before the high-pass.
        const std::vector<ComplexValue> raw = Spectrum(used, k);
        double low = 0.0, total = 0.0;
        for (std::size_t m = 0; m < raw.size(); ++m) {
            const std::size_t folded = std::min(m, raw.size() - m);
            const double e = raw[m].re * raw[m].re + raw[m].im * raw[m].im;
            total += e;
            if (folded * rate / static_cast<double>(raw.size()) < p.lowFrequency) low += e;
        }
        check.lowShare = total > 0.0 ? low / total : 0.0;

        std::vector<double> filtered = used;
        BiquadState state;
        ApplyBiquad(highPass, state, filtered.data(), filtered.size());
        energies[r] = Energy(filtered);
        const double meanSquare = energies[r] / n;
        check.levelDb = meanSquare > 0.0
                            ? 10.0 * std::log10(meanSquare / CSignalDetector::kPowerFloorPerValue)
                            : -std::numeric_limits<double>::infinity();

        // Side peak: either sign counting, as similarity does, outside the main lobe (up
        // to the first lag where the correlation stops falling or turns negative) and
        // at least kNearestSideMs away: closer lags belong to the main peak's own
        // oscillation and move an onset by a few samples only.
        spectra[r] = Spectrum(filtered, k);
        const std::vector<double> self = Correlation(spectra[r], spectra[r], k);
        if (self[0] > 0.0) {
            std::size_t lag = 1;
            while (lag < check.usedValues && self[lag] > 0.0 && self[lag] < self[lag - 1]) ++lag;
            lag = std::max<std::size_t>(
                lag, static_cast<std::size_t>(std::ceil(kNearestSideMs * rate / 1000.0)));
            for (std::size_t t = lag; t < check.usedValues; ++t) {
                const double r0 = std::fabs(self[t]) / self[0];
                if (r0 > check.sidePeak) {
                    check.sidePeak = r0;
                    check.sidePeakMs = 1000.0 * static_cast<double>(t) / rate;
                }
            }
        }

        char text[200];
        if (check.levelDb < 0.0) {
            std::snprintf(text, sizeof text,
                          "too quiet: %.1f dB below the power floor, so it cannot be loaded",
                          -check.levelDb);
            check.problems.push_back(text);
        }
        if (check.lowShare > kMostlyLow) {
            std::snprintf(text, sizeof text,
                          "mostly below the corner: %s of its energy is below %d Hz, which the "
                          "high-pass removes",
                          Percent(check.lowShare).c_str(), p.lowFrequency);
            check.problems.push_back(text);
        }
        if (check.sidePeak >= threshold) {
            std::snprintf(text, sizeof text,
                          "periodic: it matches itself %.3f ms off with similarity %.2f, at or "
                          "above the threshold",
                          check.sidePeakMs, check.sidePeak);
            check.problems.push_back(text);
        }

        // The mixing test, by the engine itself (a reference it refuses gets none).
        CReferenceImage image;
        std::string ignored;
        if (check.levelDb >= 0.0 && image.Prepare(paths[r], &ignored)) {
            CSignalDetector detector(nullptr);
            CBestReport best;
            detector.SetReportReceiver(&best);
            DetectorParameters run = p;
            run.samplePath = image.LoaderPath();
            std::int32_t id = -1;
            if (PrepareDetectionRun(detector, run, RunInput::Recording, &id) == RunSetup::Ready) {
                MixInNoise(values, noise, detector, best, n, &check);
            }
        }
        result->problems += check.problems.size();
    }

    for (std::size_t a = 0; a < paths.size(); ++a) {
        for (std::size_t b = a + 1; b < paths.size(); ++b) {
            ReferencePair pair{a, b, 0.0, ""};
            const double scale = std::sqrt(energies[a] * energies[b]);
            if (scale > 0.0) {
                for (const double c : Correlation(spectra[a], spectra[b], k)) {
                    pair.similarity = std::max(pair.similarity, std::fabs(c) / scale);
                }
            }
            if (pair.similarity >= threshold) {
                char text[120];
                std::snprintf(text, sizeof text,
                              "confusable: they find each other with similarity %.2f, at or "
                              "above the threshold",
                              pair.similarity);
                pair.problem = text;
                ++result->problems;
            }
            result->pairs.push_back(pair);
        }
    }
    return true;
}

std::string FormatReferenceCheck(const ReferenceCheckResult& result, bool json) {
    if (json) return FormatReferenceCheckJson(result) + "\n";
    std::string out;
    char text[256];
    auto name = [&](std::size_t r) { return result.references[r].path; };
    const std::string noise = result.background.empty() ? "white noise" : result.background;
    for (const ReferenceCheck& c : result.references) {
        std::snprintf(text, sizeof text, "%s: %.3f s; the analysis uses %.3f s (%u values)\n",
                      c.path.c_str(), c.seconds, c.usedSeconds, c.usedValues);
        out += text;
        std::snprintf(text, sizeof text, "  level: %+.1f dB against the power floor\n",
                      std::isfinite(c.levelDb) ? c.levelDb : -999.0);
        out += text;
        out += "  below the high-pass corner: ";
        out += Percent(c.lowShare);
        out += " of its energy\n";
        std::snprintf(text, sizeof text, "  autocorrelation: highest side peak %.2f at %.3f ms\n",
                      c.sidePeak, c.sidePeakMs);
        out += text;
        if (!c.noise.empty()) {
            out += "  similarity in " + noise + ":";
            for (const auto& [ratio, similarity] : c.noise) {
                if (ratio % 5 != 0) continue;
                std::snprintf(text, sizeof text, " %+d dB %.2f", ratio, similarity);
                out += text;
            }
            out += "\n";
            if (c.lowestDetecting) {
                std::snprintf(text, sizeof text, "  detected down to %+d dB\n", *c.lowestDetecting);
            } else {
                std::snprintf(text, sizeof text, "  not detected even at %+d dB\n", kHighestRatio);
            }
            out += text;
        }
        for (const std::string& problem : c.problems) out += "  problem: " + problem + "\n";
    }
    for (const ReferencePair& pair : result.pairs) {
        std::snprintf(text, sizeof text, "%.2f", pair.similarity);
        out += name(pair.first) + " and " + name(pair.second) + ": similarity " + text + "\n";
        if (!pair.problem.empty()) out += "  problem: " + pair.problem + "\n";
    }
    out += std::to_string(result.problems) + (result.problems == 1 ? " problem\n" : " problems\n");
    return out;
}
