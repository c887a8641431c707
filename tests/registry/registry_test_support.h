#pragma once
// Helpers for the registry tests: a fresh temporary folder per test that becomes
// the registry file's home, and byte-level file access.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "registry/registry_path.h"
#include "registry/registry_unicode.h"

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// UTF-16LE with BOM, as the registry editor writes its exports.
inline Bytes Utf16File(std::string_view utf8) {
    Bytes out{0xFF, 0xFE};
    EXPECT_TRUE(RegistryAppendUtf16Le(utf8, out));
    return out;
}

// REG_SZ data: UTF-16LE text with its terminator.
inline Bytes Sz(std::string_view utf8) {
    Bytes out;
    EXPECT_TRUE(RegistryAppendUtf16Le(utf8, out));
    out.push_back(0);
    out.push_back(0);
    return out;
}

inline void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test gets its own folder and registry file, set as the process's path.
class RegistryFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "brimlock-reg-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        m_file = m_folder / "registry.reg";
        SetRegistryFilePath(m_file);
    }
    void TearDown() override {
        SetRegistryFilePath({});
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }

    std::filesystem::path m_folder;
    std::filesystem::path m_file;
};
