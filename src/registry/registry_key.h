#pragma once
// An open registry key in the registry file: the key/value operations the program
// uses (open, create, query, set, delete, close) with the registry's status codes.
// Paths are hive-rooted, e.g. "HKEY_LOCAL_MACHINE\Software\Orvanta"; names compare
// case-insensitively. Every change is written through to the file at once (one
// locked, atomic rewrite per call), as the registry makes each change visible at
// once. Queries answer from the key's values as they were when the key was opened,
// plus the handle's own changes since.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "registry/registry_path.h"
#include "registry/registry_value.h"

class RegistryKey {
public:
    enum Access : unsigned { kRead = 1, kWrite = 2, kReadWrite = 3 };

    RegistryKey() = default;
    RegistryKey(RegistryKey&& other) noexcept;
    RegistryKey& operator=(RegistryKey&& other) noexcept;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey() { Close(); }

    // Opens an existing key. ERROR_FILE_NOT_FOUND when the file or the key does not
    // exist, ERROR_BADDB when the file is malformed, ERROR_INVALID_PARAMETER for a
    // bad path. Closes whatever this handle held before.
    RegistryStatus Open(std::string_view path, Access access = kRead,
                        const std::filesystem::path& file = GetRegistryFilePath());

    // Opens the key for reading and writing, creating it and its ancestors (and the
    // file) when missing. Never rewrites a malformed file (ERROR_BADDB).
    RegistryStatus Create(std::string_view path,
                          const std::filesystem::path& file = GetRegistryFilePath());

    // Like the registry's value query: *type (if given) receives the type. With a
    // null data pointer, *byteCount receives the size. Otherwise *byteCount is the
    // capacity in bytes; when the data do not fit it receives the size and the call
    // returns ERROR_MORE_DATA. ERROR_FILE_NOT_FOUND when the value does not exist.
    // An empty name is the key's default value.
    RegistryStatus QueryValue(std::string_view name, std::uint32_t* type, std::uint8_t* data,
                              std::uint32_t* byteCount) const;

    // Sets a value (type, raw bytes) in the file. ERROR_KEY_DELETED when the key
    // was removed since it was opened. Names must be UTF-8 without line breaks.
    RegistryStatus SetValue(std::string_view name, std::uint32_t type, const std::uint8_t* data,
                            std::uint32_t byteCount);

    // Sets several values in one replacement of the file, in order, so a reader sees
    // all of them or none. Fails as SetValue does, for the first bad name or data.
    RegistryStatus SetValues(const std::vector<RegistryValue>& values);

    // Removes a value; ERROR_FILE_NOT_FOUND when it does not exist.
    RegistryStatus DeleteValue(std::string_view name);

    // Removes the sub-key at a relative path with everything beneath it;
    // ERROR_FILE_NOT_FOUND when it does not exist.
    RegistryStatus DeleteSubKey(std::string_view subKey);

    // Releases the handle; further calls fail with ERROR_INVALID_HANDLE.
    void Close();

    bool IsOpen() const { return m_open; }
    const std::string& Path() const { return m_path; }

    // Details of the last failure of this handle (file name, line, cause), if any.
    const std::string& ErrorMessage() const { return m_error; }

private:
    RegistryStatus Fail(RegistryStatus status, std::string message);

    std::filesystem::path m_file;
    std::string m_path;
    unsigned m_access = 0;
    bool m_open = false;
    std::vector<RegistryValue> m_values;
    std::string m_error;
};
