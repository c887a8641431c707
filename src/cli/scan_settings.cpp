/*
 * ApplyStoredSettings loads the stored settings and, through the parameter table's member
 * pointers, copies each stored parameter the command line left open into options.parameters.
 */
#include "cli/scan_settings.h"

#include <optional>

#include "registry/registry_path.h"
#include "workflow/parameter_table.h"
#include "workflow/settings_store.h"

bool ApplyStoredSettings(ScanOptions& o, std::string* error) {
    if (!o.registryPath.empty()) SetRegistryFilePath(o.registryPath);
    std::string cause;
    const std::optional<WaveSettings> loaded = LoadSettings(&cause);
    if (!loaded) {
        const std::string path = GetRegistryFilePath().string();
        // The registry file's own faults already name it.
        if (cause.rfind(path + ": ", 0) == 0) cause.erase(0, path.size() + 2);
        *error = path + ": cannot read the detector's settings: " + cause;
        return false;
    }
    for (const ParameterDescriptor& row : ParameterTable()) {
        // Rows without a registry name are not stored, and parameters given on the command line
        // keep their values.
        if (row.registryName == nullptr || o.Given(row.id)) continue;
        // A row points either at a numeric member or at a text member of the parameter record.
        if (row.number != nullptr) {
            o.parameters.*row.number = (*loaded).*row.number;
        } else {
            o.parameters.*row.text = (*loaded).*row.text;
        }
    }
    return true;
}
