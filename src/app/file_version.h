#pragma once
// The program's version record and how it is read back from an executable file.
//
// The record is the fixed part of a version resource: thirteen 32-bit words in the
// byte order of the file that carries it. The build places exactly one record in
// its own ELF section (kVersionSectionName) of the program; ReadFileVersion finds
// that section through the section header table of any ELF file.
#include <cstdint>
#include <filesystem>

// Fixed-file-info record, 52 bytes, no padding.
struct FixedFileInfo {
    std::uint32_t signature;         // kFixedFileInfoSignature
    std::uint32_t structVersion;     // kFixedFileInfoStructVersion (1.0)
    std::uint32_t fileVersionMS;     // major << 16 | minor
    std::uint32_t fileVersionLS;     // build << 16 | revision
    std::uint32_t productVersionMS;  // as fileVersionMS, for the product
    std::uint32_t productVersionLS;  // as fileVersionLS, for the product
    std::uint32_t fileFlagsMask;     // which bits of fileFlags are meaningful
    std::uint32_t fileFlags;         // debug, pre-release, patched, ... (0 = none)
    std::uint32_t fileOS;            // operating system the file was built for
    std::uint32_t fileType;          // kFileTypeApplication for a program
    std::uint32_t fileSubtype;       // 0 for a program
    std::uint32_t fileDateMS;        // creation date, high word (0 = not recorded)
    std::uint32_t fileDateLS;        // creation date, low word (0 = not recorded)
};
static_assert(sizeof(FixedFileInfo) == 52, "the record is thirteen packed 32-bit words");

inline constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BDu;
inline constexpr std::uint32_t kFixedFileInfoStructVersion = 0x00010000u;
inline constexpr std::uint32_t kFileFlagsMaskAll = 0x3Fu;
inline constexpr std::uint32_t kFileOsWindows32 = 0x00000004u;
inline constexpr std::uint32_t kFileTypeApplication = 0x00000001u;

// Name of the ELF section that holds the record.
inline constexpr char kVersionSectionName[] = ".brimlock_version";

// A file version split into its four 16-bit parts, each 0 .. 65535.
struct VersionNumbers {
    std::int32_t major = 0;     // high word of fileVersionMS
    std::int32_t minor = 0;     // low word of fileVersionMS
    std::int32_t build = 0;     // high word of fileVersionLS
    std::int32_t revision = 0;  // low word of fileVersionLS
};

// Reads the version record of the ELF file at path.
// Returns false when the file cannot be opened, is not a well-formed ELF file within
// its size, or has no version section (a section larger than 64 KiB, the most a
// version resource can hold, is not taken as one). Returns true when the section
// exists; the outputs are then set only if the section starts with a record that
// carries kFixedFileInfoSignature, and left untouched otherwise, also when the
// buffer for the section cannot be allocated. Never reads outside the file.
bool ReadFileVersion(const std::filesystem::path& path, std::int32_t& major, std::int32_t& minor,
                     std::int32_t& build, std::int32_t& revision);

// The version of the file at path: ReadFileVersion's numbers, or all four 0 when
// the file has no version record or its record cannot be read.
VersionNumbers ReadVersionNumbers(const std::filesystem::path& path);

// The version of the running program's own file (/proc/self/exe, which still opens
// the running file when it has been replaced or deleted on disk); all four 0 on any
// failure.
VersionNumbers ReadModuleVersion();
