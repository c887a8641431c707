/*
 * Writes and removes the program's two AppID sub-keys through RegistryKey, storing string values
 * as UTF-16LE REG_SZ data.
 */
#include "workflow/app_registration.h"

#include <string>
#include <string_view>
#include <vector>

#include "registry/registry_key.h"
#include "registry/registry_unicode.h"

namespace {

// Sets a REG_SZ value: UTF-16LE text with its terminator.
bool SetString(RegistryKey& key, std::string_view name, std::string_view text) {
    std::vector<std::uint8_t> data;
    RegistryAppendUtf16Le(text, data);
    // Two zero bytes make the UTF-16 terminator that the REG_SZ data carries.
    data.push_back(0);
    data.push_back(0);
    return key.SetValue(name, REG_SZ, data.data(), static_cast<std::uint32_t>(data.size())) ==
           ERROR_SUCCESS;
}

std::string SubKey(std::string_view name) {
    return std::string(kAppIdRootKey) + '\\' + std::string(name);
}

}  // namespace

bool RegisterAppId() {
    RegistryKey root;
    if (root.Create(kAppIdRootKey) != ERROR_SUCCESS) return false;
    // The root only has to exist; each sub-key is then created by its full path beneath it.
    root.Close();
    RegistryKey key;
    bool ok = key.Create(SubKey(kAppId)) == ERROR_SUCCESS && SetString(key, "", "Sondrel");
    // The second sub-key is still tried after the first fails, because the earlier ok is tested
    // last; the result is true only when both creates and both writes succeed.
    ok =
        key.Create(SubKey(kAppIdExeName)) == ERROR_SUCCESS && SetString(key, "AppID", kAppId) && ok;
    return ok;
}

bool UnregisterAppId() {
    RegistryKey root;
    const RegistryStatus opened = root.Open(kAppIdRootKey, RegistryKey::kReadWrite);
    if (opened == ERROR_FILE_NOT_FOUND) return true;  // nothing registered
    if (opened != ERROR_SUCCESS) return false;
    bool ok = true;
    for (const char* name : {kAppId, kAppIdExeName}) {
        const RegistryStatus status = root.DeleteSubKey(name);
        // A sub-key that is already absent counts as deleted. DeleteSubKey runs on each pass even
        // after a failure, so the other sub-key is still removed.
        ok = ok && (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND);
    }
    return ok;
}
