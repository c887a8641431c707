/*
 * Lays out a minimal ELF file in memory: the file header, the section-name strings, the named
 * section's 32-bit words padded to 4 bytes, then a three-entry section header table aligned to 8
 * and placed last. BuildElfImage writes every multi-byte field through Put, which follows the
 * chosen byte order, and records each offset it used in the returned ElfImage. The field helpers
 * derive offsets from sectionTable and entrySize, so they only give real positions after
 * BuildElfImage has set those two.
 */
#include "app/elf_image_builder.h"

namespace {

void Align(std::vector<unsigned char>& bytes, std::size_t alignment) {
    while (bytes.size() % alignment != 0) bytes.push_back(0);
}

}  // namespace

std::size_t ElfImage::NameField(std::size_t index) const {
    return sectionTable + index * entrySize;
}
std::size_t ElfImage::TypeField(std::size_t index) const {
    return NameField(index) + 4;
}
std::size_t ElfImage::OffsetField(std::size_t index) const {
    // Per the ELF section header, sh_offset, sh_size and sh_link follow address-sized fields, so
    // they lie 24, 32 and 40 bytes in for 64-bit and 16, 20 and 24 bytes in for 32-bit.
    return NameField(index) + (is64 ? 24 : 16);
}
std::size_t ElfImage::SizeField(std::size_t index) const {
    return NameField(index) + (is64 ? 32 : 20);
}
std::size_t ElfImage::LinkField(std::size_t index) const {
    return NameField(index) + (is64 ? 40 : 24);
}

// The image grows first, so a field may lie past the current end. For example, 0x0102 written as
// two bytes becomes 02 01 little-endian and 01 02 big-endian.
void ElfImage::Put(std::size_t offset, std::uint64_t value, int count) {
    if (bytes.size() < offset + static_cast<std::size_t>(count)) bytes.resize(offset + count, 0);
    for (int i = 0; i < count; ++i) {
        const int shift = 8 * (bigEndian ? count - 1 - i : i);
        bytes[offset + i] = static_cast<unsigned char>(value >> shift);
    }
}

ElfImage BuildElfImage(const ElfImageOptions& options) {
    ElfImage image;
    image.is64 = options.is64;
    image.bigEndian = options.bigEndian;
    const std::size_t headerSize = options.is64 ? 64 : 52;
    image.entrySize = options.is64 ? 64 : 40;
    image.bytes.assign(headerSize, 0);
    image.bytes[0] = 0x7F;
    image.bytes[1] = 'E';
    image.bytes[2] = 'L';
    image.bytes[3] = 'F';
    image.bytes[4] = options.is64 ? 2 : 1;
    image.bytes[5] = options.bigEndian ? 2 : 1;
    image.bytes[6] = 1;                       // ELF version
    image.Put(16, 2, 2);                      // executable
    image.Put(18, options.is64 ? 62 : 3, 2);  // x86-64 or i386; not read
    image.Put(20, 1, 4);
    image.shoffField = options.is64 ? 0x28 : 0x20;
    image.shentsizeField = options.is64 ? 0x3A : 0x2E;
    image.shnumField = options.is64 ? 0x3C : 0x30;
    image.shstrndxField = options.is64 ? 0x3E : 0x32;
    image.Put(options.is64 ? 0x34 : 0x28, headerSize, 2);  // e_ehsize

    // Section name strings.
    const std::size_t strings = image.bytes.size();
    // The leading empty name takes offset 0, so ".shstrtab" starts at 1, and the section's own
    // name starts at 11, right after that terminator.
    const std::string names = std::string("\0.shstrtab\0", 11) + options.sectionName + '\0';
    image.bytes.insert(image.bytes.end(), names.begin(), names.end());
    const std::size_t shstrtabName = 1;
    const std::size_t sectionName = 11;
    image.sectionNameText = strings + sectionName;

    Align(image.bytes, 4);
    image.sectionData = image.bytes.size();
    for (std::uint32_t word : options.sectionWords) image.Put(image.bytes.size(), word, 4);

    Align(image.bytes, 8);
    image.sectionTable = image.bytes.size();
    // Section 0 stays all zero as the ELF null entry; only entries 1 and 2 are filled below.
    image.bytes.resize(image.sectionTable + 3 * image.entrySize, 0);
    image.Put(image.NameField(1), shstrtabName, 4);
    image.Put(image.TypeField(1), 3, 4);  // string table
    image.PutWord(image.OffsetField(1), strings);
    image.PutWord(image.SizeField(1), names.size());
    image.Put(image.NameField(2), sectionName, 4);
    image.Put(image.TypeField(2), 1, 4);  // program data
    image.PutWord(image.OffsetField(2), image.sectionData);
    image.PutWord(image.SizeField(2), options.sectionWords.size() * 4);

    image.PutWord(image.shoffField, image.sectionTable);
    image.Put(image.shentsizeField, image.entrySize, 2);
    image.Put(image.shnumField, 3, 2);
    image.Put(image.shstrndxField, 1, 2);
    return image;
}
