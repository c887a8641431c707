#pragma once
// The contents of a registry file in memory: hives, keys and values in the order
// they were read or created. Key and value names compare case-insensitively (ASCII
// letters, as far as this file format needs); the first spelling seen is kept.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "registry/registry_value.h"

// True when two key or value names are the same for the registry.
bool RegistryNamesEqual(std::string_view a, std::string_view b);

// The deepest key path the registry takes: the hive and 511 keys beneath it.
inline constexpr std::size_t kMaxRegistryDepth = 512;

// Splits "HIVE\a\b" (one trailing backslash tolerated) into its names. False when
// the path is empty, has an empty component or is deeper than kMaxRegistryDepth.
bool SplitRegistryPath(std::string_view path, std::vector<std::string_view>& parts);

class CRegistryTree {
public:
    struct Key {
        std::string name;
        // A key that has its own "[path]" section in the file. Keys that exist only
        // as ancestors of such keys are not written, and vanish with them.
        bool listed = false;
        std::vector<RegistryValue> values;
        std::vector<std::unique_ptr<Key>> subKeys;

        const RegistryValue* FindValue(std::string_view valueName) const;
        RegistryValue* FindValue(std::string_view valueName);
        // Sets or replaces a value (keeping its position). True when anything changed.
        bool SetValue(RegistryValue value);
        // True when the value existed and was removed.
        bool DeleteValue(std::string_view valueName);
        Key* FindSubKey(std::string_view subKeyName) const;

        Key() = default;
        Key(const Key&) = delete;
        Key& operator=(const Key&) = delete;
        // Takes the keys beneath apart one level at a time, so no depth of tree can
        // exhaust the stack.
        ~Key();
    };

    CRegistryTree() = default;
    CRegistryTree(CRegistryTree&&) = default;
    CRegistryTree& operator=(CRegistryTree&&) = default;

    // The key at a hive-rooted path, or null when it does not exist or the path is bad.
    Key* Find(std::string_view path) const;
    // The key at the path, created with its ancestors when missing; a created key
    // is marked listed. *created (if given) tells whether it was missing. Null only
    // for a bad path.
    Key* Create(std::string_view path, bool* created = nullptr);
    // Removes the key and everything beneath it, then ancestors that are neither
    // listed nor hold other keys. True when the key existed.
    bool Delete(std::string_view path);

    const std::vector<std::unique_ptr<Key>>& Hives() const { return m_hives; }
    bool Empty() const { return m_hives.empty(); }

    // Same keys (names byte for byte, listed flags) and values, in the same order.
    bool operator==(const CRegistryTree& other) const;

private:
    std::vector<std::unique_ptr<Key>> m_hives;
};
