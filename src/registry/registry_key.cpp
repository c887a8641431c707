/*
 * Gives a handle onto one key of the registry file. Open and Create read the file, or change it
 * through CRegistryFile, and copy the key's values into m_values. Each later change runs one
 * CRegistryFile::Update whose callback finds the key again by m_path in the freshly read tree.
 * Only after that write succeeds does the handle patch its own m_values, so QueryValue answers
 * from this snapshot and never reads the file. The query and change methods first check m_open and
 * the access bits.
 */
#include "registry/registry_key.h"

#include <algorithm>
#include <utility>

#include "registry/registry_file.h"
#include "registry/registry_tree.h"
#include "registry/registry_unicode.h"

namespace {

// Refuses CR and LF because a name is written on a single line of the file; the parser refuses a
// CR in key and value names as well.
bool ValidName(std::string_view name) {
    return name.find_first_of("\r\n") == std::string_view::npos && RegistryIsValidUtf8(name);
}

// A hive-rooted key path that the file can hold: non-empty components, valid
// UTF-8, no line breaks, and no hive name that would read as a deletion line.
bool ValidPath(std::string_view path) {
    std::vector<std::string_view> parts;
    // ValidName runs on the whole path, so its line-break and UTF-8 checks cover every component
    // at once.
    return SplitRegistryPath(path, parts) && ValidName(path) && parts[0].front() != '-';
}

}  // namespace

// Delegates to move assignment, which relies on the members already holding their in-class
// defaults.
RegistryKey::RegistryKey(RegistryKey&& other) noexcept {
    *this = std::move(other);
}

// Moves every field, then closes the source: it ends with m_open false and no access bits, so its
// calls fail with ERROR_INVALID_HANDLE.
RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
    if (this != &other) {
        m_file = std::move(other.m_file);
        m_path = std::move(other.m_path);
        m_access = other.m_access;
        m_open = other.m_open;
        m_values = std::move(other.m_values);
        m_error = std::move(other.m_error);
        other.Close();
    }
    return *this;
}

// Stores the message and passes the status through, so callers can write return Fail(...).
RegistryStatus RegistryKey::Fail(RegistryStatus status, std::string message) {
    m_error = std::move(message);
    return status;
}

// Leaves m_file, m_path and m_error as they are, so Path() and ErrorMessage() still answer after
// closing; nothing needs writing because every change already went to the file.
void RegistryKey::Close() {
    m_open = false;
    m_access = 0;
    m_values.clear();
}

// Close runs first and the members are set only after the key is found, so any failed Open leaves
// the handle closed.
RegistryStatus RegistryKey::Open(std::string_view path, Access access,
                                 const std::filesystem::path& file) {
    Close();
    if (!ValidPath(path)) return Fail(ERROR_INVALID_PARAMETER, "bad key path");
    CRegistryFile registry(file);
    CRegistryTree tree;
    // Load gives ERROR_FILE_NOT_FOUND for a missing file, so a missing file and a missing key give
    // the same status.
    const RegistryStatus status = registry.Load(tree);
    if (status != ERROR_SUCCESS) return Fail(status, registry.ErrorMessage());
    const CRegistryTree::Key* key = tree.Find(path);
    if (!key) return Fail(ERROR_FILE_NOT_FOUND, "no key " + std::string(path));
    m_file = file;
    m_path = std::string(path);
    m_access = access;
    // A copy: later changes by other handles or processes are not seen until the key is opened
    // again.
    m_values = key->values;
    m_open = true;
    return ERROR_SUCCESS;
}

// Create always grants read and write access. tree.Create reports through changed whether it
// modified the tree, and when it did not, Update writes nothing. The values are copied out while
// the lock is held.
RegistryStatus RegistryKey::Create(std::string_view path, const std::filesystem::path& file) {
    Close();
    if (!ValidPath(path)) return Fail(ERROR_INVALID_PARAMETER, "bad key path");
    CRegistryFile registry(file);
    std::vector<RegistryValue> values;
    const RegistryStatus status = registry.Update([&](CRegistryTree& tree, bool& changed) {
        CRegistryTree::Key* key = tree.Create(path, &changed);
        values = key->values;
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return Fail(status, registry.ErrorMessage());
    m_file = file;
    m_path = std::string(path);
    m_access = kReadWrite;
    m_values = std::move(values);
    m_open = true;
    return ERROR_SUCCESS;
}

// Uses the two-call pattern. With null data only the size comes back. A dword value holds 4 bytes,
// so a capacity of 2 returns ERROR_MORE_DATA with *byteCount set to 4 and data untouched.
RegistryStatus RegistryKey::QueryValue(std::string_view name, std::uint32_t* type,
                                       std::uint8_t* data, std::uint32_t* byteCount) const {
    if (!m_open) return ERROR_INVALID_HANDLE;
    if (!(m_access & kRead)) return ERROR_ACCESS_DENIED;
    if (data && !byteCount) return ERROR_INVALID_PARAMETER;
    const auto it = std::find_if(m_values.begin(), m_values.end(), [&](const RegistryValue& v) {
        return RegistryNamesEqual(v.name, name);
    });
    if (it == m_values.end()) return ERROR_FILE_NOT_FOUND;
    if (type) *type = it->type;
    // The size is narrowed to 32 bits to fit the byteCount interface.
    const auto size = static_cast<std::uint32_t>(it->data.size());
    if (!data) {
        if (byteCount) *byteCount = size;
        return ERROR_SUCCESS;
    }
    if (*byteCount < size) {
        *byteCount = size;
        return ERROR_MORE_DATA;
    }
    std::copy(it->data.begin(), it->data.end(), data);
    *byteCount = size;
    return ERROR_SUCCESS;
}

RegistryStatus RegistryKey::SetValue(std::string_view name, std::uint32_t type,
                                     const std::uint8_t* data, std::uint32_t byteCount) {
    if (!m_open) return ERROR_INVALID_HANDLE;
    if (!(m_access & kWrite)) return ERROR_ACCESS_DENIED;
    // Null data is accepted only with a zero count, which gives an empty value.
    if (!data && byteCount != 0) return ERROR_INVALID_PARAMETER;
    return SetValues({RegistryValue{std::string(name), type,
                                    std::vector<std::uint8_t>(data, data + byteCount)}});
}

RegistryStatus RegistryKey::SetValues(const std::vector<RegistryValue>& values) {
    if (!m_open) return ERROR_INVALID_HANDLE;
    if (!(m_access & kWrite)) return ERROR_ACCESS_DENIED;
    // Every name is checked before the file is locked, so one bad name means no value is written.
    for (const RegistryValue& value : values) {
        if (!ValidName(value.name)) return ERROR_INVALID_PARAMETER;
    }
    CRegistryFile registry(m_file);
    const RegistryStatus status = registry.Update([&](CRegistryTree& tree, bool& changed) {
        // The key is looked up again under the lock: another writer may have removed it since this
        // handle opened it, which gives ERROR_KEY_DELETED and no write.
        CRegistryTree::Key* key = tree.Find(m_path);
        if (!key) return ERROR_KEY_DELETED;
        for (const RegistryValue& value : values) {
            // changed becomes true only for values that key->SetValue reports as modifying the
            // key.
            if (key->SetValue(value)) changed = true;
        }
        if (!key->listed) {
            key->listed = true;  // values need a section of their own
            changed = true;
        }
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return Fail(status, registry.ErrorMessage());
    // Runs only after the file was replaced. It overwrites a snapshot entry of the same name or
    // appends one, so QueryValue sees this handle's own writes.
    for (const RegistryValue& value : values) {
        const auto it = std::find_if(m_values.begin(), m_values.end(), [&](const RegistryValue& v) {
            return RegistryNamesEqual(v.name, value.name);
        });
        if (it != m_values.end()) {
            it->type = value.type;
            it->data = value.data;
        } else {
            m_values.push_back(value);
        }
    }
    return ERROR_SUCCESS;
}

RegistryStatus RegistryKey::DeleteValue(std::string_view name) {
    if (!m_open) return ERROR_INVALID_HANDLE;
    if (!(m_access & kWrite)) return ERROR_ACCESS_DENIED;
    CRegistryFile registry(m_file);
    const RegistryStatus status = registry.Update([&](CRegistryTree& tree, bool& changed) {
        CRegistryTree::Key* key = tree.Find(m_path);
        if (!key) return ERROR_KEY_DELETED;
        changed = key->DeleteValue(name);
        // A missing value returns a failure from the callback, which makes Update abandon the
        // write.
        return changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
    if (status != ERROR_SUCCESS) return Fail(status, registry.ErrorMessage());
    // Removes every snapshot entry whose name matches, ignoring case.
    std::erase_if(m_values,
                  [&](const RegistryValue& v) { return RegistryNamesEqual(v.name, name); });
    return ERROR_SUCCESS;
}

RegistryStatus RegistryKey::DeleteSubKey(std::string_view subKey) {
    if (!m_open) return ERROR_INVALID_HANDLE;
    if (!(m_access & kWrite)) return ERROR_ACCESS_DENIED;
    std::vector<std::string_view> parts;
    if (!SplitRegistryPath(subKey, parts)) return ERROR_INVALID_PARAMETER;
    // The full path of the sub-key: m_path "HKEY_CURRENT_USER\Software" with subKey "A\B" gives
    // "HKEY_CURRENT_USER\Software\A\B".
    const std::string target = m_path + '\\' + std::string(subKey);
    CRegistryFile registry(m_file);
    const RegistryStatus status = registry.Update([&](CRegistryTree& tree, bool& changed) {
        CRegistryTree::Key* key = tree.Find(m_path);
        if (!key) return ERROR_KEY_DELETED;
        // The open key stays, even when it had no section of its own so far.
        const bool wasListed = key->listed;
        key->listed = true;
        changed = tree.Delete(target);
        // When nothing was deleted the flag goes back to its old value, so a failed call leaves
        // the tree as it was read.
        if (!changed) key->listed = wasListed;
        return changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
    if (status != ERROR_SUCCESS) return Fail(status, registry.ErrorMessage());
    // m_values is left alone, since only keys beneath this one were removed.
    return ERROR_SUCCESS;
}
