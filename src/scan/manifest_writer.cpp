#include "scan/manifest_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/json_text.h"
#include "scan/json_value.h"

namespace {

// The most of a file's end looked at for its last line end: a line is a path (at most
// 4096 bytes, escaped up to six times that) and a few hundred bytes more.
constexpr std::size_t kTailWindowBytes = 64 * 1024;

const char* OutcomeName(RecordingOutcome::Kind kind) {
    switch (kind) {
        case RecordingOutcome::Kind::Scanned:
            return "scanned";
        case RecordingOutcome::Kind::Damaged:
            return "damaged";
        case RecordingOutcome::Kind::Unreadable:
            break;
    }
    return "unreadable";
}

// The reader's damage message with the byte counts it names, when it names them.
void WriteDamage(CJsonText& json, const std::string& damage) {
    json.Key("damage").BeginObject().Key("message").String(damage);
    unsigned long long announced = 0, held = 0;
    if (std::sscanf(damage.c_str(),
                    "damaged: the data chunk announces %llu bytes, the file holds %llu", &announced,
                    &held) == 2) {
        json.Key("announced_bytes").Number(announced).Key("held_bytes").Number(held);
        json.Key("lost_bytes").Number(announced > held ? announced - held : 0ull);
    }
    json.EndObject();
}

}  // namespace

namespace {

// The members every line of a scan shares (its identity), as the text that ends a
// line: "scan":..,"parameters":{..},"references":[..]}.
std::string IdentityMembers(const ScanIdentity& identity) {
    CJsonText json;
    json.BeginObject();
    json.Key("scan").String(HexDigits(identity.hash));
    json.Key("parameters").BeginObject();
    for (const auto& [name, value] : identity.numbers) json.Key(name).Number(value);
    json.Key("channel").String(identity.channel);
    json.EndObject();
    json.Key("references").BeginArray();
    for (const ReferenceDigest& reference : identity.references) {
        json.BeginObject()
            .Key("path")
            .String(reference.path)
            .Key("fnv1a64")
            .String(HexDigits(reference.bytesHash))
            .EndObject();
    }
    json.EndArray();
    json.EndObject();
    return json.Text().substr(1);  // without the object's opening brace
}

// A line: the recording's own members, then the identity's (identityMembers).
std::string ManifestLine(const RecordingOutcome& outcome, const std::string& identityMembers) {
    CJsonText json;
    json.BeginObject();
    json.Key("path").String(outcome.path);
    json.Key("outcome").String(OutcomeName(outcome.kind));
    json.Key("duration_seconds").Fixed(outcome.Seconds(), 6);
    json.Key("frames").Number(outcome.frames);
    json.Key("events").Number(outcome.events);
    if (!outcome.cause.empty()) json.Key("cause").String(outcome.cause);
    if (!outcome.damage.empty()) WriteDamage(json, outcome.damage);
    json.EndObject();
    std::string line = json.Text();
    line.back() = ',';  // the closing brace becomes the comma before the identity's members
    return line + identityMembers;
}

}  // namespace

std::string FormatManifestLine(const RecordingOutcome& outcome, const ScanIdentity& identity) {
    return ManifestLine(outcome, IdentityMembers(identity));
}

CManifestWriter::CManifestWriter(ScanIdentity identity, std::FILE* eventsOut)
    : m_identityMembers(IdentityMembers(identity)), m_eventsOut(eventsOut) {}

CManifestWriter::~CManifestWriter() {
    if (m_fd >= 0) ::close(m_fd);
}

bool CManifestWriter::Open(const std::string& path, std::string* error) {
    m_path = path;
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!MendTail(error)) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

bool CManifestWriter::MendTail(std::string* error) {
    // Under an exclusive lock, so two runs starting on one file do not both mend it.
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = m_path + ": " + std::strerror(errno);
        return false;
    }
    ::flock(fd, LOCK_EX);
    auto fail = [&](const std::string& why) {
        *error = m_path + ": " + why;
        ::close(fd);  // also releases the lock
        return false;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode) || st.st_size == 0) {
        ::close(fd);
        return true;  // a new file, or one that is written in place (a pipe)
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    const std::size_t window = std::min(size, kTailWindowBytes);
    std::string tail(window, '\0');
    const ssize_t got = ::pread(fd, tail.data(), window, static_cast<off_t>(size - window));
    if (got != static_cast<ssize_t>(window)) return fail(std::strerror(got < 0 ? errno : EIO));
    const std::size_t lineEnd = tail.rfind('\n');
    if (lineEnd == window - 1) {
        ::close(fd);
        return true;
    }
    if (lineEnd == std::string::npos && window < size) {
        return fail("is not a manifest (no line end in its last 64 KiB); not appending to it");
    }
    tail.erase(0, lineEnd == std::string::npos ? 0 : lineEnd + 1);
    const std::string start = kManifestLineStart;
    if (!start.starts_with(tail) && !tail.starts_with(start)) {
        return fail("does not end in a manifest line; not appending to it");
    }
    if (ParseJson(tail)) {
        // Whole but for its line end: keep it.
        if (!WriteAll("\n")) return fail(std::strerror(m_writeError));
    } else if (::ftruncate(m_fd, static_cast<off_t>(size - tail.size())) != 0) {
        return fail(std::strerror(errno));
    }
    ::close(fd);
    return true;
}

bool CManifestWriter::WriteAll(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(m_fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            if (m_writeError == 0) m_writeError = wrote < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

void CManifestWriter::Record(const RecordingOutcome& outcome) {
    if (m_fd < 0) return;
    if (m_eventsOut != nullptr) std::fflush(m_eventsOut);
    std::string line = ManifestLine(outcome, m_identityMembers);
    line += '\n';
    WriteAll(line);
}

bool CManifestWriter::Close(std::string* error) {
    if (m_fd < 0) return true;
    // fsync on a pipe or terminal has nothing to sync: EINVAL is no failure.
    if (::fsync(m_fd) != 0 && errno != EINVAL && m_writeError == 0) m_writeError = errno;
    if (::close(m_fd) != 0 && m_writeError == 0) m_writeError = errno;
    m_fd = -1;
    if (m_writeError == 0) return true;
    *error = m_path + ": " + std::strerror(m_writeError);
    return false;
}
