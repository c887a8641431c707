/*
 * Reads and writes the detector's stored numbers and the first trigger's texts as UTF-16 string
 * values of two registry keys, using the parameter table's rows to know which values exist, their
 * ranges and their order. LoadSettings starts from the defaults and requires TriggersCount. It
 * range-checks each stored number over its default, checks the low frequency against the sample
 * rate, then reuses the same key object for the trigger sub-key. Every read goes through
 * ReadRegistryString into one heap buffer of kRegistryStringChars units. Numbers are written as
 * decimal text, the form ParseRegistryNumber reads back.
 */
#include "workflow/settings_store.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "base/byte_order.h"
#include "base/leading_integer.h"
#include "registry/registry_unicode.h"
#include "workflow/parameter_table.h"

namespace {

// The text of a buffer filled by ReadRegistryString: up to its first NUL.
std::u16string_view TextOf(const char16_t* buffer) {
    return std::u16string_view(buffer);
}

// Reads a number value. False when the value counts as missing.
bool ReadNumber(const RegistryKey& key, std::string_view name, char16_t* buffer,
                std::int32_t& number) {
    std::uint32_t count = 0;
    // Any failed read leaves number untouched, which is how defaults survive. Text that is present
    // but not numeric still returns true with 0, and "12x" gives 12.
    if (ReadRegistryString(key, name, buffer, &count) != ERROR_SUCCESS) return false;
    number = ParseRegistryNumber(TextOf(buffer));
    return true;
}

// The number rows stored in the settings key, in their write order.
std::vector<const ParameterDescriptor*> WrittenRows() {
    std::vector<const ParameterDescriptor*> rows;
    for (const ParameterDescriptor& row : ParameterTable()) {
        // A writeOrder of zero or less marks a row the store never holds; WriteSettingsValue
        // rejects the same rows.
        if (row.writeOrder > 0) rows.push_back(&row);
    }
    std::sort(rows.begin(), rows.end(),
              [](const ParameterDescriptor* a, const ParameterDescriptor* b) {
                  return a->writeOrder < b->writeOrder;
              });
    return rows;
}

// "at least 1", "0 to 100": a number row's range as the operator reads it.
std::string RangeText(const ParameterDescriptor& row) {
    if (row.maximum == std::numeric_limits<std::int32_t>::max()) {
        return "at least " + std::to_string(row.minimum);
    }
    return std::to_string(row.minimum) + " to " + std::to_string(row.maximum);
}

// A number as the store keeps it: its "%d" text as REG_SZ with the terminator, so
// 2 x (length + 1) bytes.
RegistryValue NumberValue(const char* name, std::int32_t number) {
    // Sixteen chars fit the longest int32 text, "-2147483648" plus NUL, so length is never
    // truncated.
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%d", static_cast<int>(number));
    std::vector<std::uint8_t> data;
    RegistryAppendUtf16Le(std::string_view(text, static_cast<std::size_t>(length)), data);
    // These zero bytes are the terminator ReadRegistryString requires; -5 becomes three units, 6
    // bytes.
    data.push_back(0);
    data.push_back(0);
    return RegistryValue{name, REG_SZ, std::move(data)};
}

}  // namespace

RegistryStatus ReadRegistryString(const RegistryKey& key, std::string_view name, char16_t* buffer,
                                  std::uint32_t* charCount) {
    if (!buffer || !charCount) return ERROR_INVALID_PARAMETER;
    std::array<std::uint8_t, 2 * kRegistryStringChars> bytes;
    std::uint32_t type = REG_NONE;
    // size goes in as the 2048-byte capacity and comes back as the stored byte count; a longer
    // value fails in QueryValue and its status is returned as is.
    std::uint32_t size = static_cast<std::uint32_t>(bytes.size());
    const RegistryStatus status = key.QueryValue(name, &type, bytes.data(), &size);
    if (status != ERROR_SUCCESS) return status;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
    if (size % 2 != 0) return ERROR_INVALID_DATA;
    // An empty value has no terminator to check, so it becomes an empty string with charCount 0,
    // not 1.
    if (size == 0) {
        buffer[0] = u'\0';
        *charCount = 0;
        return ERROR_SUCCESS;
    }
    // For example "12" with its terminator is 6 bytes, 3 units; units cannot exceed
    // kRegistryStringChars because size was capped by the query.
    const std::uint32_t units = size / 2;
    for (std::uint32_t i = 0; i < units; ++i)  // stored little-endian
        buffer[i] = static_cast<char16_t>(ReadLe16(bytes.data() + 2 * i));
    if (buffer[units - 1] != u'\0') return ERROR_INVALID_DATA;
    *charCount = units;
    return ERROR_SUCCESS;
}

std::int32_t ParseRegistryNumber(std::u16string_view text) {
    return ReadLeadingInteger(text).value;
}

std::optional<WaveSettings> LoadSettings() {
    return LoadSettings(nullptr);
}

std::optional<WaveSettings> LoadSettings(std::string* cause) {
    std::string ignored;
    // why aliases the caller's string or a throwaway local, so fail always has somewhere to write;
    // a success leaves the caller's string unchanged.
    std::string& why = cause != nullptr ? *cause : ignored;
    const auto fail = [&why](std::string text) {
        why = std::move(text);
        return std::nullopt;
    };
    std::unique_ptr<char16_t[]> buffer(new (std::nothrow) char16_t[kRegistryStringChars]);
    if (!buffer) return fail("out of memory");
    WaveSettings settings;  // the defaults, never what the dialog shows
    RegistryKey key;
    if (key.Open(kWaveSettingsKey, RegistryKey::kRead) != ERROR_SUCCESS) {
        return fail(key.ErrorMessage());
    }

    std::int32_t triggers = 0;
    // TriggersCount is only checked: absent, unreadable, non-numeric (parsed as 0) or below 1
    // refuses the whole load.
    if (!ReadNumber(key, "TriggersCount", buffer.get(), triggers) || triggers < 1) {
        return fail("TriggersCount is missing or below 1");
    }
    // The numbers, in the order they are written; a missing one keeps its default.
    for (const ParameterDescriptor* row : WrittenRows()) {
        std::int32_t& value = NumberOf(settings, *row);
        // Only values actually read are range-checked; a stored "150" on a row of 0 to 100 fails,
        // naming 150 and "(0 to 100)".
        if (ReadNumber(key, row->registryName, buffer.get(), value) &&
            (value < row->minimum || value > row->maximum)) {
            return fail(std::string(row->registryName) + " " + std::to_string(value) +
                        " is out of its range (" + RangeText(*row) + ")");
        }
    }
    if (!LowFrequencyFitsRate(settings.lowFrequency, settings.sampleRate)) {
        return fail("twice LowFrequency (" + std::to_string(settings.lowFrequency) +
                    ") exceeds SampleRate (" + std::to_string(settings.sampleRate) + ")");
    }
    // The same RegistryKey object is reopened on the trigger sub-key next.
    key.Close();

    // The first trigger: optional texts, the sample count, then the required texts.
    if (key.Open(kWaveTriggerKey, RegistryKey::kRead) != ERROR_SUCCESS) {
        return fail(key.ErrorMessage());
    }
    std::uint32_t count = 0;
    for (const ParameterDescriptor& row : ParameterTable()) {
        // An optional text replaces its default only when its read succeeds; any failure keeps the
        // default without an error.
        if (row.inTriggerKey && !row.requiredOnLoad &&
            ReadRegistryString(key, row.registryName, buffer.get(), &count) == ERROR_SUCCESS)
            settings.*row.text = RegistryUtf16ToUtf8Lossy(TextOf(buffer.get()));
    }
    std::int32_t samples = 0;
    // Checked between the optional and the required texts, so with both missing the error names
    // SamplesCount.
    if (!ReadNumber(key, "SamplesCount", buffer.get(), samples) || samples < 1) {
        return fail("SamplesCount is missing or below 1");
    }
    for (const ParameterDescriptor& row : ParameterTable()) {
        if (!row.inTriggerKey || !row.requiredOnLoad) continue;
        if (ReadRegistryString(key, row.registryName, buffer.get(), &count) != ERROR_SUCCESS) {
            return fail(std::string(row.registryName) + " is missing");
        }
        settings.*row.text = RegistryUtf16ToUtf8Lossy(TextOf(buffer.get()));
    }
    return settings;
}

bool OpenSettingsForWrite(RegistryKey& key) {
    return key.Create(kWaveSettingsKey) == ERROR_SUCCESS;
}

void WriteSettingsValues(RegistryKey& key, const DetectorParameters& parameters) {
    // One replacement of the file for all of them: a reader never sees values from two
    // different writes.
    std::vector<RegistryValue> values;
    for (const ParameterDescriptor* row : WrittenRows()) {
        values.push_back(NumberValue(row->registryName, NumberOf(parameters, *row)));
    }
    key.SetValues(values);
    // The key ends closed, so another write needs OpenSettingsForWrite again.
    key.Close();
}

RegistryStatus WriteSettingsValue(RegistryKey& key, ParameterId id, std::int32_t value) {
    const ParameterDescriptor& row = Describe(id);
    if (row.writeOrder <= 0) return ERROR_INVALID_PARAMETER;
    return key.SetValues({NumberValue(row.registryName, value)});
}
