// One change to a settings file whose text is the input, made as the program makes it
// (a key handle's SetValue or DeleteValue, or CRegistryFile::Update), in a folder of
// its own on a memory file system. The input's first byte picks the change and the
// data written, its second which existing value; the rest is the file.
//
// A file that does not parse must be refused (ERROR_BADDB) and left byte for byte as it
// was. One that parses must parse again after the change, keep its format, and read
// back as the same tree with that one change made: every other key and value as it was,
// in its place, and the changed value read back through a fresh handle.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "registry/registry_file.h"
#include "registry/registry_key.h"
#include "registry/registry_parser.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// Never destroyed: the handler that removes the folder at exit still reads it.
const std::string& Folder() {
    static const std::string* const folder = new std::string([] {
        // tmpfs, where the fsyncs of every replacement cost nothing.
        std::string f = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        f += "/fuzz_settings_XXXXXX";
        Check(::mkdtemp(f.data()) != nullptr);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(Folder(), ignored);
        });
        return f;
    }());
    return *folder;
}

bool WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = true;
    while (size > 0 && ok) {
        const ssize_t n = ::write(fd, data, size);
        ok = n > 0;
        if (ok) {
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }
    return ::close(fd) == 0 && ok;
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    std::uint8_t buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    ::close(fd);
    return bytes;
}

struct Place {
    std::string path;   // the key's hive-rooted path
    std::string value;  // a value's name, as written
};

void ListValues(const CRegistryTree::Key& key, const std::string& path, std::vector<Place>& out) {
    // Keys are walked with an explicit stack: the tree may be deep.
    std::vector<std::pair<const CRegistryTree::Key*, std::string>> stack{{&key, path}};
    while (!stack.empty()) {
        auto [k, p] = stack.back();
        stack.pop_back();
        for (const RegistryValue& v : k->values) out.push_back(Place{p, v.name});
        for (auto it = k->subKeys.rbegin(); it != k->subKeys.rend(); ++it)
            stack.emplace_back(it->get(), p + "\\" + (*it)->name);
    }
}

// The data written: each kind of value the file writes differently.
RegistryValue NewValue(std::uint8_t pick, const std::string& name) {
    RegistryValue v;
    v.name = name;
    switch (pick % 8) {
        case 0:
            v.type = REG_SZ;
            v.data = {'f', 0, 'u', 0, 'z', 0, 'z', 0, 0, 0};
            break;
        case 1:
            v.type = REG_DWORD;
            v.data = {0x78, 0x56, 0x34, 0x12};
            break;
        case 2:
            v.type = REG_BINARY;
            break;
        case 3:
            v.type = REG_MULTI_SZ;
            v.data = {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0};
            break;
        case 4:
            v.type = REG_SZ;
            v.data = {'o', 0, 'd'};  // an odd count, no terminator
            break;
        case 5:
            v.type = REG_QWORD;
            v.data = {1, 2, 3, 4, 5, 6, 7, 8};
            break;
        case 6:
            v.type = 0x12345;
            v.data = {0xFF, 0x00, 0x7F};
            break;
        default:
            v.type = REG_EXPAND_SZ;
            v.data = {'%', 0, 'H', 0, '%', 0, 0, 0};
            break;
    }
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t change = data[0];
    const std::uint8_t which = data[1];
    const std::uint8_t* text = data + 2;
    const std::size_t length = size - 2;
    const std::string file = Folder() + "/registry.reg";
    Check(WriteBytes(file, text, length));

    CRegistryTree before;
    RegistryFileFormat format;
    std::string error;
    if (!ParseRegistryText(text, length, before, format, error)) {
        CRegistryFile registry(file);
        const RegistryStatus status = registry.Update([](CRegistryTree& tree, bool& changed) {
            changed = tree.Create("HKEY_CURRENT_USER\\Software\\Fuzz") != nullptr;
            return ERROR_SUCCESS;
        });
        Check(status == ERROR_BADDB);
        const std::vector<std::uint8_t> after = ReadBytes(file);
        Check(after.size() == length && std::equal(after.begin(), after.end(), text));
        return 0;
    }

    std::vector<Place> places;
    for (const auto& hive : before.Hives()) ListValues(*hive, hive->name, places);

    // The same change made to the tree in memory: what the file must read back as.
    CRegistryTree expected;
    RegistryFileFormat ignored;
    Check(ParseRegistryText(text, length, expected, ignored, error));
    // The top two bits of the first byte: 0 sets an existing value, 1 sets a new one beside
    // it, 2 sets a value in a key made for it, 3 deletes an existing value. A file without
    // values has nothing to set beside or delete, so every change to it makes the key.
    const int operation = change >> 6;
    const bool makesKey = operation == 2 || places.empty();
    const bool deletes = operation == 3 && !makesKey;
    Place target{"HKEY_CURRENT_USER\\Software\\Fuzz", "Setting"};
    if (!makesKey) target = places[which % places.size()];
    RegistryValue value = NewValue(change, operation == 1 ? "Fuzz value" : target.value);
    RegistryStatus status = ERROR_SUCCESS;
    if (makesKey) {
        CRegistryFile registry(file);
        status = registry.Update([&](CRegistryTree& tree, bool& changed) {
            CRegistryTree::Key* key = tree.Create(target.path, &changed);
            if (key->SetValue(value)) changed = true;
            return ERROR_SUCCESS;
        });
        CRegistryTree::Key* key = expected.Create(target.path);
        key->SetValue(value);
    } else {
        RegistryKey handle;
        Check(handle.Open(target.path, RegistryKey::kReadWrite, file) == ERROR_SUCCESS);
        CRegistryTree::Key* key = expected.Find(target.path);
        Check(key != nullptr);
        if (deletes) {
            status = handle.DeleteValue(target.value);
            Check(key->DeleteValue(target.value));
        } else {
            status = handle.SetValue(value.name, value.type, value.data.data(),
                                     static_cast<std::uint32_t>(value.data.size()));
            key->SetValue(value);
        }
        key->listed = true;
    }
    if (status != ERROR_SUCCESS) {
        // Only data a REGEDIT4 file has no form for (UTF-16 strings that are not valid
        // UTF-16: odd counts, lone surrogates) are refused, and the file is left as is.
        Check(format.regedit4 && !deletes &&
              (value.type == REG_SZ || value.type == REG_EXPAND_SZ || value.type == REG_MULTI_SZ));
        const std::vector<std::uint8_t> kept = ReadBytes(file);
        Check(kept.size() == length && std::equal(kept.begin(), kept.end(), text));
        return 0;
    }

    const std::vector<std::uint8_t> written = ReadBytes(file);
    CRegistryTree after;
    RegistryFileFormat afterFormat;
    Check(ParseRegistryText(written.data(), written.size(), after, afterFormat, error));
    Check(afterFormat.encoding == format.encoding && afterFormat.regedit4 == format.regedit4);
    Check(after == expected);

    if (!deletes) {
        RegistryKey fresh;
        Check(fresh.Open(target.path, RegistryKey::kRead, file) == ERROR_SUCCESS);
        std::uint32_t type = 0;
        std::uint32_t count = 0;
        Check(fresh.QueryValue(value.name, &type, nullptr, &count) == ERROR_SUCCESS);
        std::vector<std::uint8_t> back(count);
        Check(fresh.QueryValue(value.name, &type, back.data(), &count) == ERROR_SUCCESS);
        Check(type == value.type && back == value.data);
    }
    return 0;
}
