#pragma once
// A registry file on disk: loading it into a tree, and changing it safely.
//
// A change takes an exclusive advisory lock (flock) on "<file>.lock" beside the
// file, re-reads the file, applies the change to what it read, and replaces the
// file atomically: a temporary file in the same folder is written and fsynced,
// renamed over the file, and the folder is fsynced. The lock lives on a file of
// its own because the rename gives the registry file a new inode: a lock on the
// old one would not exclude a writer that opens the new one. Readers need no lock,
// since they always see one whole version. Unchanged keys and values, and the
// file's encoding, are kept; a file that cannot be parsed is never rewritten.
#include <filesystem>
#include <functional>
#include <string>

#include "registry/registry_format.h"
#include "registry/registry_tree.h"
#include "registry/registry_value.h"

class CRegistryFile {
public:
    // Applied to the file's current contents under the lock. Sets changed when the
    // tree was modified; a status other than ERROR_SUCCESS abandons the change.
    using Change = std::function<RegistryStatus(CRegistryTree& tree, bool& changed)>;

    explicit CRegistryFile(std::filesystem::path path);

    const std::filesystem::path& Path() const { return m_path; }

    // Reads and parses the file. ERROR_FILE_NOT_FOUND when it does not exist,
    // ERROR_CANTREAD when it cannot be read, ERROR_BADDB when it is malformed.
    RegistryStatus Load(CRegistryTree& tree, RegistryFileFormat* format = nullptr);

    // Runs change on the current contents and writes the result when changed. A
    // missing file (and its folder) is created in the editor's own format: UTF-16LE
    // with BOM, CR LF, version 5.00 header. Returns the change's own failure,
    // ERROR_BADDB for a malformed file, ERROR_CANTOPEN / ERROR_CANTWRITE for I/O.
    RegistryStatus Update(const Change& change);

    // What went wrong in the last failed Load or Update, with the file name.
    const std::string& ErrorMessage() const { return m_error; }

    // Test hook run after the temporary file is complete and before the rename, in
    // every process that writes; null removes it. Lets a test stop a writer there.
    static void SetBeforeRenameHook(void (*hook)());

private:
    RegistryStatus Fail(RegistryStatus status, const std::string& message);
    RegistryStatus WriteReplacement(const std::vector<std::uint8_t>& bytes);

    std::filesystem::path m_path;
    std::string m_error;
};
