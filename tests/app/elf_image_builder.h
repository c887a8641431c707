#pragma once
// Builds small ELF files in memory (32 or 64 bit, either byte order) with a string
// table and one named data section, and records where each field lies so a test
// can damage exactly one of them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ElfImageOptions {
    bool is64 = true;
    bool bigEndian = false;
    std::string sectionName = ".brimlock_version";
    std::vector<std::uint32_t> sectionWords;  // contents, in the image's byte order
};

struct ElfImage {
    std::vector<unsigned char> bytes;
    bool is64 = true;
    bool bigEndian = false;
    // Offsets of file-header fields.
    std::size_t shoffField = 0, shentsizeField = 0, shnumField = 0, shstrndxField = 0;
    std::size_t sectionTable = 0;     // offset of section header 0
    std::size_t entrySize = 0;        // bytes per section header
    std::size_t sectionData = 0;      // offset of the named section's contents
    std::size_t sectionNameText = 0;  // offset of the named section's name string

    // Offset of a field of section header index: name, type, offset, size or link.
    std::size_t NameField(std::size_t index) const;
    std::size_t TypeField(std::size_t index) const;
    std::size_t OffsetField(std::size_t index) const;
    std::size_t SizeField(std::size_t index) const;
    std::size_t LinkField(std::size_t index) const;

    // Writes value as a field of bytes bytes (1, 2, 4 or 8) in the image's order.
    void Put(std::size_t offset, std::uint64_t value, int bytes);
    // A field of an address-sized (4 or 8 byte) header entry.
    void PutWord(std::size_t offset, std::uint64_t value) { Put(offset, value, is64 ? 8 : 4); }
};

// Sections: 0 null, 1 ".shstrtab", 2 the named section. The section header table
// comes last in the file, as linkers place it.
ElfImage BuildElfImage(const ElfImageOptions& options);
