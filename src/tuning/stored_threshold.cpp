#include "tuning/stored_threshold.h"

#include "registry/registry_key.h"
#include "registry/registry_path.h"
#include "workflow/settings_store.h"

namespace {

// "file: cannot ...: cause", the file named once even when the registry's own message
// starts with it.
std::string Failure(const std::string& file, const std::string& what, std::string cause) {
    if (cause.rfind(file + ": ", 0) == 0) cause.erase(0, file.size() + 2);
    return file + ": " + what + (cause.empty() ? "" : ": " + cause);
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
