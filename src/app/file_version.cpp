#include "app/file_version.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "base/byte_order.h"

namespace {

// ELF constants used here (System V ABI, generic part).
constexpr unsigned char kElfClass32 = 1;
constexpr unsigned char kElfClass64 = 2;
constexpr unsigned char kElfDataLsb = 1;
constexpr unsigned char kElfDataMsb = 2;
constexpr std::uint32_t kShtNobits = 8;           // section occupies no file space
constexpr std::uint32_t kShnXindex = 0xFFFF;      // real string-table index is in section 0
constexpr std::uint64_t kMaxSections = 1u << 20;  // far above any real program
// A version resource records its length in 16 bits, so no record section is larger.
constexpr std::uint64_t kMaxVersionSectionSize = 0x10000;

// Open file descriptor, closed on scope exit.
class FileHandle {
public:
    explicit FileHandle(int fd) : m_fd(fd) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// Reads exactly size bytes at offset; false on a short read or an error.
bool ReadAt(int fd, std::uint64_t offset, void* buffer, std::size_t size) {
    auto* out = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t got = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        offset += static_cast<std::uint64_t>(got);
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// True when [offset, offset + size) lies within a file of fileSize bytes.
bool InFile(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
    return offset <= fileSize && size <= fileSize - offset;
}

// Integer fields in the byte order of the file being read.
struct ByteOrder {
    bool bigEndian = false;

    std::uint16_t U16(const unsigned char* p) const {
        return bigEndian ? ReadBe16(p) : ReadLe16(p);
    }
    std::uint32_t U32(const unsigned char* p) const {
        return bigEndian ? ReadBe32(p) : ReadLe32(p);
    }
    std::uint64_t U64(const unsigned char* p) const {
        return bigEndian ? ReadBe64(p) : ReadLe64(p);
    }
};

// One section header, widened to 64 bits whatever the file's class.
struct SectionHeader {
    std::uint32_t name = 0;
    std::uint32_t type = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t link = 0;
};

// The parts of an ELF file needed to walk its section headers.
class ElfSections {
public:
    // Reads and checks the file header. False when the file is not ELF or its section
    // header table does not lie within the file.
    bool Open(int fd, std::uint64_t fileSize) {
        m_fd = fd;
        m_fileSize = fileSize;
        std::array<unsigned char, 64> header{};
        if (fileSize < 52 || !ReadAt(fd, 0, header.data(), fileSize < 64 ? 52 : 64)) return false;
        if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F') {
            return false;
        }
        if (header[5] != kElfDataLsb && header[5] != kElfDataMsb) return false;
        m_order.bigEndian = header[5] == kElfDataMsb;
        std::uint16_t stringIndex = 0;
        if (header[4] == kElfClass64) {
            if (fileSize < 64) return false;
            m_is64 = true;
            m_tableOffset = m_order.U64(&header[0x28]);
            m_entrySize = m_order.U16(&header[0x3A]);
            m_count = m_order.U16(&header[0x3C]);
            stringIndex = m_order.U16(&header[0x3E]);
        } else if (header[4] == kElfClass32) {
            m_is64 = false;
            m_tableOffset = m_order.U32(&header[0x20]);
            m_entrySize = m_order.U16(&header[0x2E]);
            m_count = m_order.U16(&header[0x30]);
            stringIndex = m_order.U16(&header[0x32]);
        } else {
            return false;
        }
        if (m_tableOffset == 0 || m_entrySize < (m_is64 ? 64u : 40u)) return false;

        // Extended numbering: section 0 holds the real count and string-table index.
        if (m_count == 0 || stringIndex == kShnXindex) {
            SectionHeader first;
            if (!ReadEntry(0, first)) return false;
            if (m_count == 0) m_count = first.size;
            m_stringIndex = stringIndex == kShnXindex ? first.link : stringIndex;
        } else {
            m_stringIndex = stringIndex;
        }
        if (m_count == 0 || m_count > kMaxSections) return false;
        if (!InFile(m_tableOffset, m_count * m_entrySize, m_fileSize)) return false;
        if (m_stringIndex >= m_count) return false;
        if (!ReadEntry(m_stringIndex, m_strings) || m_strings.type == kShtNobits ||
            !InFile(m_strings.offset, m_strings.size, m_fileSize)) {
            return false;
        }
        return true;
    }

    // Finds the first section called name that holds data within the file.
    std::optional<SectionHeader> Find(const char* name) const {
        const std::size_t nameBytes = std::strlen(name) + 1;  // with the terminator
        std::vector<char> candidate(nameBytes);
        for (std::uint64_t i = 0; i < m_count; ++i) {
            SectionHeader section;
            if (!ReadEntry(i, section)) return std::nullopt;
            if (section.name >= m_strings.size || nameBytes > m_strings.size - section.name) {
                continue;
            }
            if (!ReadAt(m_fd, m_strings.offset + section.name, candidate.data(), nameBytes)) {
                return std::nullopt;
            }
            if (std::memcmp(candidate.data(), name, nameBytes) != 0) continue;
            if (section.type == kShtNobits || !InFile(section.offset, section.size, m_fileSize)) {
                return std::nullopt;
            }
            return section;
        }
        return std::nullopt;
    }

    const ByteOrder& Order() const { return m_order; }

private:
    bool ReadEntry(std::uint64_t index, SectionHeader& out) const {
        // index < count and the table was checked to lie in the file, except for the
        // read of entry 0 before the count is known, which InFile checks here.
        const std::uint64_t offset = m_tableOffset + index * m_entrySize;
        const std::size_t bytes = m_is64 ? 64 : 40;
        if (!InFile(offset, bytes, m_fileSize)) return false;
        std::array<unsigned char, 64> entry{};
        if (!ReadAt(m_fd, offset, entry.data(), bytes)) return false;
        out.name = m_order.U32(&entry[0]);
        out.type = m_order.U32(&entry[4]);
        if (m_is64) {
            out.offset = m_order.U64(&entry[24]);
            out.size = m_order.U64(&entry[32]);
            out.link = m_order.U32(&entry[40]);
        } else {
            out.offset = m_order.U32(&entry[16]);
            out.size = m_order.U32(&entry[20]);
            out.link = m_order.U32(&entry[24]);
        }
        return true;
    }

    int m_fd = -1;
    std::uint64_t m_fileSize = 0;
    ByteOrder m_order;
    bool m_is64 = true;
    std::uint64_t m_tableOffset = 0;
    std::uint64_t m_entrySize = 0;
    std::uint64_t m_count = 0;
    std::uint64_t m_stringIndex = 0;
    SectionHeader m_strings;
};

}  // namespace

bool ReadFileVersion(const std::filesystem::path& path, std::int32_t& major, std::int32_t& minor,
                     std::int32_t& build, std::int32_t& revision) {
    // Size of the version information: the record section, or no information at all.
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.Get() < 0) return false;
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
        return false;
    }
    ElfSections elf;
    if (!elf.Open(file.Get(), static_cast<std::uint64_t>(info.st_size))) return false;
    const std::optional<SectionHeader> section = elf.Find(kVersionSectionName);
    if (!section || section->size == 0 || section->size > kMaxVersionSectionSize) return false;

    // A zero-filled block for the section; without memory the information exists
    // but cannot be read, and the outputs stay as they are.
    std::vector<unsigned char> block;
    try {
        block.assign(static_cast<std::size_t>(section->size), 0);
    } catch (const std::bad_alloc&) {
        return true;
    }

    // A short read leaves zeros, which the signature test below rejects.
    (void)ReadAt(file.Get(), section->offset, block.data(), block.size());

    // The record is the root of the block.
    if (block.size() < sizeof(FixedFileInfo)) return true;
    const ByteOrder& order = elf.Order();
    const unsigned char* words = block.data();
    if (order.U32(words + 0) != kFixedFileInfoSignature) return true;
    const std::uint32_t fileVersionMS = order.U32(words + 8);
    const std::uint32_t fileVersionLS = order.U32(words + 12);
    major = static_cast<std::int32_t>(fileVersionMS >> 16);
    minor = static_cast<std::int32_t>(fileVersionMS & 0xFFFFu);
    build = static_cast<std::int32_t>(fileVersionLS >> 16);
    revision = static_cast<std::int32_t>(fileVersionLS & 0xFFFFu);
    return true;
}

VersionNumbers ReadVersionNumbers(const std::filesystem::path& path) {
    VersionNumbers version;
    if (path.empty() ||
        !ReadFileVersion(path, version.major, version.minor, version.build, version.revision)) {
        version = VersionNumbers{};
    }
    return version;
}

VersionNumbers ReadModuleVersion() {
    return ReadVersionNumbers("/proc/self/exe");
}
