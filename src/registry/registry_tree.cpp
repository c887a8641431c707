/*
 * Keeps the registry as owned key lists: a hives list at the root and a subKeys list in each key.
 * Paths are split on backslashes into names, and each name is matched with ASCII case folding.
 * Create appends missing keys at the end of each list. Delete removes a key and then prunes
 * ancestors that were never listed and are left empty. Equality compares the lists position by
 * position, so the same content in a different order counts as different.
 */
#include "registry/registry_tree.h"

#include <algorithm>

namespace {

// Only a to z are folded. For example, "Software" equals "SOFTWARE", while non-ASCII UTF-8 bytes
// must match exactly.
char FoldAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

using KeyList = std::vector<std::unique_ptr<CRegistryTree::Key>>;

// A linear search that returns the first match in list order, or null when nothing matches.
CRegistryTree::Key* FindIn(const KeyList& list, std::string_view name) {
    for (const auto& key : list)
        if (RegistryNamesEqual(key->name, name)) return key.get();
    return nullptr;
}

bool KeysEqual(const CRegistryTree::Key& a, const CRegistryTree::Key& b);

bool ListsEqual(const KeyList& a, const KeyList& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!KeysEqual(*a[i], *b[i])) return false;
    return true;
}

// Names compare byte for byte here rather than with RegistryNamesEqual, so a change in letter case
// counts as a difference.
bool KeysEqual(const CRegistryTree::Key& a, const CRegistryTree::Key& b) {
    return a.name == b.name && a.listed == b.listed && a.values == b.values &&
           ListsEqual(a.subKeys, b.subKeys);
}

}  // namespace

bool RegistryNamesEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

bool SplitRegistryPath(std::string_view path, std::vector<std::string_view>& parts) {
    parts.clear();
    // Only one trailing backslash is dropped. For a path ending in two backslashes, the one that
    // remains yields an empty last part, and the split fails.
    if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    if (path.empty()) return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('\\', start);
        const std::string_view part = path.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // The depth check runs before each push. Exactly 512 names succeed; a 513th fails.
        if (part.empty() || parts.size() == kMaxRegistryDepth) return false;
        parts.push_back(part);
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

// Moves the whole subtree into a flat work list and pops keys one at a time. Each key's children
// go onto the list before the key is destroyed, so unique_ptr destruction only ever nests one
// level deep.
CRegistryTree::Key::~Key() {
    std::vector<std::unique_ptr<Key>> pending = std::move(subKeys);
    while (!pending.empty()) {
        std::unique_ptr<Key> key = std::move(pending.back());
        pending.pop_back();
        for (auto& subKey : key->subKeys) pending.push_back(std::move(subKey));
        key->subKeys.clear();
    }  // each key is destroyed with no keys beneath it
}

const RegistryValue* CRegistryTree::Key::FindValue(std::string_view valueName) const {
    for (const auto& value : values)
        if (RegistryNamesEqual(value.name, valueName)) return &value;
    return nullptr;
}

RegistryValue* CRegistryTree::Key::FindValue(std::string_view valueName) {
    for (auto& value : values)
        if (RegistryNamesEqual(value.name, valueName)) return &value;
    return nullptr;
}

// Matching ignores case, so setting "Path" over an existing "PATH" updates it in place and keeps
// the old spelling.
bool CRegistryTree::Key::SetValue(RegistryValue value) {
    if (RegistryValue* existing = FindValue(value.name)) {
        if (existing->type == value.type && existing->data == value.data) return false;
        existing->type = value.type;
        existing->data = std::move(value.data);
        return true;
    }
    values.push_back(std::move(value));
    return true;
}

bool CRegistryTree::Key::DeleteValue(std::string_view valueName) {
    const auto it = std::find_if(values.begin(), values.end(), [&](const RegistryValue& v) {
        return RegistryNamesEqual(v.name, valueName);
    });
    if (it == values.end()) return false;
    values.erase(it);
    return true;
}

CRegistryTree::Key* CRegistryTree::Key::FindSubKey(std::string_view subKeyName) const {
    return FindIn(subKeys, subKeyName);
}

CRegistryTree::Key* CRegistryTree::Find(std::string_view path) const {
    std::vector<std::string_view> parts;
    if (!SplitRegistryPath(path, parts)) return nullptr;
    Key* key = FindIn(m_hives, parts[0]);
    for (std::size_t i = 1; key && i < parts.size(); ++i) key = key->FindSubKey(parts[i]);
    return key;
}

CRegistryTree::Key* CRegistryTree::Create(std::string_view path, bool* created) {
    if (created) *created = false;
    std::vector<std::string_view> parts;
    if (!SplitRegistryPath(path, parts)) return nullptr;
    KeyList* list = &m_hives;
    Key* key = nullptr;
    bool made = false;
    for (std::string_view part : parts) {
        key = FindIn(*list, part);
        if (!key) {
            list->push_back(std::make_unique<Key>());
            key = list->back().get();
            key->name = std::string(part);
            made = true;
        }
        list = &key->subKeys;
    }
    // Once one name is missing, every later name is missing too, so made means the final key is
    // new. Ancestors created along the way stay unlisted, and a key that already existed keeps its
    // flag.
    if (made) key->listed = true;
    if (created) *created = made;
    return key;
}

bool CRegistryTree::Delete(std::string_view path) {
    std::vector<std::string_view> parts;
    if (!SplitRegistryPath(path, parts)) return false;
    // Walk down, remembering each list and the key found in it.
    std::vector<std::pair<KeyList*, Key*>> chain;
    KeyList* list = &m_hives;
    for (std::string_view part : parts) {
        Key* key = FindIn(*list, part);
        if (!key) return false;
        chain.emplace_back(list, key);
        list = &key->subKeys;
    }
    // Remove the key, then every unlisted ancestor left with no keys beneath it.
    for (std::size_t i = chain.size(); i-- > 0;) {
        auto [owner, key] = chain[i];
        const bool target = (i + 1 == chain.size());
        if (!target && (key->listed || !key->subKeys.empty() || !key->values.empty())) break;
        owner->erase(std::find_if(owner->begin(), owner->end(),
                                  [key = key](const auto& p) { return p.get() == key; }));
    }
    return true;
}

bool CRegistryTree::operator==(const CRegistryTree& other) const {
    return ListsEqual(m_hives, other.m_hives);
}
