#pragma once
// Value types, status codes and the value record shared by the registry file's
// parser, writer, tree and key handles. The numbers are those the Windows registry
// uses, so files exported there and the rules written against them carry over.
#include <cstdint>
#include <string>
#include <vector>

// Status of a registry operation: 0 on success, otherwise one of the codes below.
using RegistryStatus = std::int32_t;

inline constexpr RegistryStatus ERROR_SUCCESS = 0;
inline constexpr RegistryStatus ERROR_FILE_NOT_FOUND = 2;  // key or value does not exist
inline constexpr RegistryStatus ERROR_ACCESS_DENIED = 5;   // handle lacks the access asked for
inline constexpr RegistryStatus ERROR_INVALID_HANDLE = 6;  // handle is not open
inline constexpr RegistryStatus ERROR_INVALID_DATA = 13;   // data of the wrong type or shape
inline constexpr RegistryStatus ERROR_INVALID_PARAMETER = 87;
inline constexpr RegistryStatus ERROR_MORE_DATA = 234;     // caller's buffer too small
inline constexpr RegistryStatus ERROR_BADDB = 1009;        // registry file cannot be parsed
inline constexpr RegistryStatus ERROR_CANTOPEN = 1011;     // lock or temporary file not created
inline constexpr RegistryStatus ERROR_CANTREAD = 1012;     // registry file not readable
inline constexpr RegistryStatus ERROR_CANTWRITE = 1013;    // registry file not replaced
inline constexpr RegistryStatus ERROR_KEY_DELETED = 1018;  // key removed while a handle was open

// Value types by number; any other 32-bit number is kept and written as hex(N).
inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_MULTI_SZ = 7;
inline constexpr std::uint32_t REG_QWORD = 11;

// One value of a key. The name is UTF-8 (empty = the key's default value, "@" in
// the file); the data are the raw bytes as the registry holds them: strings are
// UTF-16LE with their terminator, so odd counts and missing terminators survive.
struct RegistryValue {
    std::string name;
    std::uint32_t type = REG_NONE;
    std::vector<std::uint8_t> data;

    bool operator==(const RegistryValue&) const = default;
};
