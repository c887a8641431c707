/*
 * Resolves which registry file to use: an override set in the process, guarded by a mutex, comes
 * first. Next comes the BRIMLOCK_REGISTRY variable, then a config folder taken from an absolute
 * XDG_CONFIG_HOME or else from the home folder. The home folder comes from HOME, or failing that
 * from the current user's password database entry.
 */
#include "registry/registry_path.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

std::mutex g_mutex;
std::filesystem::path g_override;

const char* NonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return (value && *value) ? value : nullptr;
}

std::filesystem::path HomeFolder() {
    if (const char* home = NonEmptyEnv("HOME")) return home;
    // The buffer has a fixed size. If the entry does not fit, getpwuid_r fails and an empty path
    // is returned.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
        result->pw_dir && *result->pw_dir)
        return result->pw_dir;
    return {};
}

}  // namespace

void SetRegistryFilePath(const std::filesystem::path& path) {
    std::lock_guard lock(g_mutex);
    g_override = path;
}

std::filesystem::path GetRegistryFilePath() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_override.empty()) return g_override;
    }
    if (const char* file = NonEmptyEnv("BRIMLOCK_REGISTRY")) return file;
    std::filesystem::path config;
    // A relative XDG_CONFIG_HOME is invalid by the base-directory rules and ignored.
    if (const char* xdg = NonEmptyEnv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        config = xdg;
    } else {
        const std::filesystem::path home = HomeFolder();
        if (home.empty()) return {};
        config = home / ".config";
    }
    return config / "brimlock" / "registry.reg";
}
