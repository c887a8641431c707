/*
 * Builds a scan's identity by hashing a canonical text with FNV-1a 64: one "name=value" line for
 * each numeric parameter that has an option, then the channel, then one line per reference holding
 * the hash of its file's bytes. Each reference file is hashed in fixed pieces, so its size does
 * not bound memory. The reference paths are kept in the identity but never enter the hashed text.
 */
#include "scan/scan_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "scan/scan_references.h"
#include "workflow/parameter_table.h"

namespace {

constexpr std::uint64_t kFnv1a64Prime = 0x100000001b3ull;
constexpr std::size_t kHashPieceBytes = 64 * 1024;

std::string ChannelName(const ChannelChoice& channel) {
    // mix takes precedence over the index; index 0 is "first" and the others count from 1, so
    // index 2 is "3".
    if (channel.mix) return "mix";
    return channel.index == 0 ? "first" : std::to_string(channel.index + 1);
}

bool RegularFile(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts as one.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::uint64_t Fnv1a64(std::string_view bytes, std::uint64_t hash) {
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= kFnv1a64Prime;
    }
    return hash;
}

bool HashFile(const std::string& path, std::uint64_t* hash, std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    std::string piece(kHashPieceBytes, '\0');
    std::uint64_t h = kFnv1a64Basis;
    while (true) {
        const ssize_t got = ::read(fd, piece.data(), piece.size());
        // A read cut short by a signal is tried again rather than failing the hash.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        // A read of zero bytes is the end of the file; an empty file keeps the basis as its hash.
        if (got == 0) break;
        // Carrying h on from piece to piece gives the same hash as hashing the whole file at once.
        h = Fnv1a64(std::string_view(piece.data(), static_cast<std::size_t>(got)), h);
    }
    ::close(fd);
    *hash = h;
    return true;
}

std::string HexDigits(std::uint64_t value) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text(16, '0');
    // Fills from the last digit, four bits at a time: 255 gives "00000000000000ff".
    for (int i = 15; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = kDigits[value & 15];
    return text;
}

std::optional<ScanIdentity> MakeScanIdentity(const DetectorParameters& p,
                                             const ChannelChoice& channel,
                                             const CScanReferences& references,
                                             std::string* error) {
    ScanIdentity identity;
    // The canonical text hashed: "name=value\n" per number, the channel, then each
    // reference's hash in order.
    std::string canonical;
    for (const ParameterDescriptor& row : ParameterTable()) {
        // Rows without a number or an option are skipped, so they neither appear in numbers nor
        // change the hash.
        if (row.number == nullptr || row.option == nullptr) continue;
        std::string name = row.option;
        // Strips the leading dashes and turns the rest into underscores: "--samples-per-pixel"
        // becomes "samples_per_pixel".
        name.erase(0, name.find_first_not_of('-'));
        for (char& c : name) c = c == '-' ? '_' : c;
        identity.numbers.emplace_back(name, NumberOf(p, row));
        canonical += name + "=" + std::to_string(NumberOf(p, row)) + "\n";
    }
    identity.channel = ChannelName(channel);
    canonical += "channel=" + identity.channel + "\n";
    for (std::size_t i = 0; i < references.Count(); ++i) {
        const std::string& name = references.Name(i);
        std::uint64_t hash = 0;
        // A name that is no regular file is hashed from the loader's path instead; the first
        // reference that cannot be read ends the identity, with *error set by HashFile.
        if (!HashFile(RegularFile(name) ? name : references.LoaderPath(i), &hash, error)) {
            return std::nullopt;
        }
        identity.references.push_back({name, hash});
        // Only the hash enters the canonical text, so moving or copying a reference leaves the
        // identity hash unchanged.
        canonical += "reference=" + HexDigits(hash) + "\n";
    }
    identity.hash = Fnv1a64(canonical);
    return identity;
}
