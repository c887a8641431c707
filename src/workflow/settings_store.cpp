#include "workflow/settings_store.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "registry/registry_unicode.h"

namespace {

bool IsSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// The text of a buffer filled by ReadRegistryString: up to its first NUL.
std::u16string_view TextOf(const char16_t* buffer) {
    return std::u16string_view(buffer);
}

// Reads a number value. False when the value counts as missing.
bool ReadNumber(const RegistryKey& key, std::string_view name, char16_t* buffer,
                std::int32_t& number) {
    std::uint32_t count = 0;
    if (ReadRegistryString(key, name, buffer, &count) != ERROR_SUCCESS) return false;
    number = ParseRegistryNumber(TextOf(buffer));
    return true;
}

void WriteNumber(RegistryKey& key, std::string_view name, std::int32_t number) {
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%d", static_cast<int>(number));
    std::vector<std::uint8_t> data;
    RegistryAppendUtf16Le(std::string_view(text, static_cast<std::size_t>(length)), data);
    data.push_back(0);  // terminator: 2 x (length + 1) bytes in all
    data.push_back(0);
    key.SetValue(name, REG_SZ, data.data(), static_cast<std::uint32_t>(data.size()));
}

}  // namespace

RegistryStatus ReadRegistryString(const RegistryKey& key, std::string_view name, char16_t* buffer,
                                  std::uint32_t* charCount) {
    if (!buffer || !charCount) return ERROR_INVALID_PARAMETER;
    std::array<std::uint8_t, 2 * kRegistryStringChars> bytes;
    std::uint32_t type = REG_NONE;
    std::uint32_t size = static_cast<std::uint32_t>(bytes.size());
    const RegistryStatus status = key.QueryValue(name, &type, bytes.data(), &size);
    if (status != ERROR_SUCCESS) return status;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
    if (size % 2 != 0) return ERROR_INVALID_DATA;
    if (size == 0) {
        buffer[0] = u'\0';
        *charCount = 0;
        return ERROR_SUCCESS;
    }
    const std::uint32_t units = size / 2;
    for (std::uint32_t i = 0; i < units; ++i)  // stored little-endian
        buffer[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    if (buffer[units - 1] != u'\0') return ERROR_INVALID_DATA;
    *charCount = units;
    return ERROR_SUCCESS;
}

std::int32_t ParseRegistryNumber(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = (text[i++] == u'-');
    // Accumulate in 64 bits and stop growing once past the 32-bit range.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        magnitude = std::min<std::int64_t>(magnitude * 10 + (text[i] - u'0'), kLimit);
    if (negative) return static_cast<std::int32_t>(std::max<std::int64_t>(-magnitude, -kLimit));
    return static_cast<std::int32_t>(std::min<std::int64_t>(magnitude, kLimit - 1));
}

std::optional<WaveSettings> LoadSettings() {
    std::unique_ptr<char16_t[]> buffer(new (std::nothrow) char16_t[kRegistryStringChars]);
    if (!buffer) return std::nullopt;
    WaveSettings settings;  // the defaults, never what the dialog shows
    RegistryKey key;
    if (key.Open(kWaveSettingsKey, RegistryKey::kRead) != ERROR_SUCCESS) return std::nullopt;

    std::int32_t triggers = 0;
    if (!ReadNumber(key, "TriggersCount", buffer.get(), triggers) || triggers < 1)
        return std::nullopt;
    if (ReadNumber(key, "AnalysisDigit", buffer.get(), settings.analysisDigit) &&
        settings.analysisDigit < 1)
        return std::nullopt;
    if (ReadNumber(key, "SampleRate", buffer.get(), settings.sampleRate) && settings.sampleRate < 1)
        return std::nullopt;
    if (ReadNumber(key, "LowFrequency", buffer.get(), settings.lowFrequency) &&
        settings.lowFrequency < 0)
        return std::nullopt;
    // In 64 bits: twice a saturated frequency must not wrap to a small number.
    if (2 * std::int64_t{settings.lowFrequency} > settings.sampleRate) return std::nullopt;
    if (ReadNumber(key, "LowPassFilterSize", buffer.get(), settings.lowPassFilterSize) &&
        settings.lowPassFilterSize < 1)
        return std::nullopt;
    if (ReadNumber(key, "PowerRecalcRate", buffer.get(), settings.powerRecalcRate) &&
        settings.powerRecalcRate < 1)
        return std::nullopt;
    if (ReadNumber(key, "Threshold", buffer.get(), settings.threshold) &&
        (settings.threshold < 0 || settings.threshold > 100))
        return std::nullopt;
    key.Close();

    if (key.Open(kWaveTriggerKey, RegistryKey::kRead) != ERROR_SUCCESS) return std::nullopt;
    std::uint32_t count = 0;
    if (ReadRegistryString(key, "DeviceName", buffer.get(), &count) == ERROR_SUCCESS)
        settings.deviceName = RegistryUtf16ToUtf8Lossy(TextOf(buffer.get()));
    std::int32_t samples = 0;
    if (!ReadNumber(key, "SamplesCount", buffer.get(), samples) || samples < 1) return std::nullopt;
    if (ReadRegistryString(key, "Sample0", buffer.get(), &count) != ERROR_SUCCESS)
        return std::nullopt;
    settings.samplePath = RegistryUtf16ToUtf8Lossy(TextOf(buffer.get()));
    return settings;
}

bool OpenSettingsForWrite(RegistryKey& key) {
    return key.Create(kWaveSettingsKey) == ERROR_SUCCESS;
}

void WriteSettingsValues(RegistryKey& key, std::int32_t analysisDigit, std::int32_t sampleRate,
                         std::int32_t lowFrequency, std::int32_t lowPassFilterSize,
                         std::int32_t powerRecalcRate, std::int32_t threshold) {
    WriteNumber(key, "AnalysisDigit", analysisDigit);
    WriteNumber(key, "SampleRate", sampleRate);
    WriteNumber(key, "LowFrequency", lowFrequency);
    WriteNumber(key, "LowPassFilterSize", lowPassFilterSize);
    WriteNumber(key, "PowerRecalcRate", powerRecalcRate);
    WriteNumber(key, "Threshold", threshold);
    key.Close();
}
