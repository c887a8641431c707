/*
 * Writes tuned values into the settings key of the registry file. WriteStoredThreshold writes one
 * Threshold through the settings store's writer. WriteStoredValues first checks that every
 * parameter is one Write Settings stores and encodes each as REG_SZ text, so an unstorable
 * parameter fails before the key is opened. It then writes them all in one SetValues call. Both
 * give back the file's path and, on failure, an error that names that file once.
 */
#include "tuning/stored_threshold.h"

#include "registry/registry_key.h"
#include "registry/registry_path.h"
#include "registry/registry_unicode.h"
#include "registry/registry_value.h"
#include "workflow/parameter_table.h"
#include "workflow/settings_store.h"

namespace {

// "file: cannot ...: cause", the file named once even when the registry's own message
// starts with it.
std::string Failure(const std::string& file, const std::string& what, std::string cause) {
    // rfind at position 0 tests only for the prefix: "f.reg: access denied" becomes "access
    // denied" before the file is put in front again.
    if (cause.rfind(file + ": ", 0) == 0) cause.erase(0, file.size() + 2);
    return file + ": " + what + (cause.empty() ? "" : ": " + cause);
}

// A number as the settings store keeps it: its "%d" text as REG_SZ with the terminator.
RegistryValue StoredNumber(const char* name, std::int32_t number) {
    const std::string text = std::to_string(number);
    std::vector<std::uint8_t> data;
    RegistryAppendUtf16Le(text, data);
    // Two zero bytes end the UTF-16LE text with its terminator, so 42 is stored as six bytes.
    data.push_back(0);
    data.push_back(0);
    return RegistryValue{name, REG_SZ, std::move(data)};
}

}  // namespace

bool WriteStoredThreshold(std::int32_t threshold, std::string* registryFile, std::string* error) {
    *registryFile = GetRegistryFilePath().string();
    RegistryKey key;
    if (!OpenSettingsForWrite(key)) {
        *error = Failure(*registryFile, std::string("cannot open ") + kWaveSettingsKey,
                         key.ErrorMessage());
        return false;
    }
    if (WriteSettingsValue(key, ParameterId::Threshold, threshold) != ERROR_SUCCESS) {
        *error = Failure(*registryFile, "cannot write Threshold", key.ErrorMessage());
        return false;
    }
    key.Close();
    return true;
}

bool StoresParameter(ParameterId id) {
    const ParameterDescriptor& row = Describe(id);
    return row.number != nullptr && row.registryName != nullptr && row.writeOrder > 0;
}

bool WriteStoredValues(const std::vector<std::pair<ParameterId, std::int32_t>>& values,
                       std::string* registryFile, std::string* error) {
    *registryFile = GetRegistryFilePath().string();
    std::vector<RegistryValue> stored;
    for (const auto& [id, value] : values) {
        if (!StoresParameter(id)) {
            *error = *registryFile + ": " + Describe(id).label + " is not a stored setting";
            return false;
        }
        stored.push_back(StoredNumber(Describe(id).registryName, value));
    }
    RegistryKey key;
    if (!OpenSettingsForWrite(key)) {
        *error = Failure(*registryFile, std::string("cannot open ") + kWaveSettingsKey,
                         key.ErrorMessage());
        return false;
    }
    // With no changes the key is still opened, so an unopenable file still fails, but nothing is
    // written.
    if (!stored.empty() && key.SetValues(stored) != ERROR_SUCCESS) {
        *error = Failure(*registryFile, "cannot write the settings", key.ErrorMessage());
        return false;
    }
    key.Close();
    return true;
}
