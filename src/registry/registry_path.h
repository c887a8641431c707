#pragma once
// Where the registry file lives. In order of precedence: the path set by the
// program (its --registry FILE option), the BRIMLOCK_REGISTRY environment
// variable, $XDG_CONFIG_HOME/brimlock/registry.reg, ~/.config/brimlock/registry.reg.
#include <filesystem>

// Sets the process-wide registry file; an empty path removes the override.
// Thread-safe.
void SetRegistryFilePath(const std::filesystem::path& path);

// The registry file to use now, by the precedence above. Empty only when no home
// folder can be found either. Thread-safe.
std::filesystem::path GetRegistryFilePath();
