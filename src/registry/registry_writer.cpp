/*
 * Turns a registry tree into the bytes of an exported registry file. CWriter builds the whole text
 * as UTF-8 in memory: the header first, then a depth-first walk that writes a section for each
 * listed key. Each value is written as quoted text, as a dword or as a hex list.
 * FormatRegistryText then adds the byte order mark and the chosen encoding. A name or data that
 * would not read back the same is refused with an error.
 */
#include "registry/registry_writer.h"

#include <cstdio>
#include <string_view>

#include "base/byte_order.h"
#include "registry/registry_unicode.h"

namespace {

// Once a line runs past 76 characters after a comma, the list breaks with a backslash, and the
// continuation line starts with two spaces.
constexpr std::size_t kWrapColumn = 76;  // break hex lists before column 80, as the editor does

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// A backslash or quote gets a backslash before it. For example, the name C:\x is written as
// "C:\\x".
void AppendQuoted(std::string_view s, std::string& out) {
    out.push_back('"');
    for (char c : s) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
}

void AppendHexByte(std::uint8_t b, std::string& out) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
}

// The UTF-8 text of REG_SZ data when it can be written quoted and read back to the
// same bytes: even count, one terminating NUL and no other, valid UTF-16, no CR/LF.
bool QuotableText(const std::vector<std::uint8_t>& data, std::string& text) {
    const std::size_t n = data.size();
    // For example, 41 00 00 00 passes. 41 00 with no terminator, or with a NUL inside, falls back
    // to hex so the exact bytes are kept.
    if (n < 2 || n % 2 != 0 || data[n - 2] != 0 || data[n - 1] != 0) return false;
    for (std::size_t i = 0; i + 2 < n; i += 2)
        if (data[i] == 0 && data[i + 1] == 0) return false;
    if (!RegistryUtf16LeToUtf8(data.data(), n - 2, text)) return false;
    return !HasLineBreak(text);
}

class CWriter {
public:
    explicit CWriter(const RegistryFileFormat& format)
        : m_format(format), m_newline(format.crlf ? "\r\n" : "\n") {}

    bool Run(const CRegistryTree& tree, std::string& text, std::string& error) {
        m_text.append(m_format.regedit4 ? "REGEDIT4" : "Windows Registry Editor Version 5.00");
        m_text.append(m_newline).append(m_newline);
        for (const auto& hive : tree.Hives()) {
            // A hive name starting with '-' would be read back as a "[-...]" deletion section.
            if (!hive->name.empty() && hive->name.front() == '-') {
                error = "hive name \"" + hive->name + "\" would read as a deletion";
                return false;
            }
            if (!Key(*hive, std::string(), error)) return false;
        }
        text = std::move(m_text);
        return true;
    }

private:
    bool Key(const CRegistryTree::Key& key, const std::string& parent, std::string& error) {
        const std::string path = parent.empty() ? key.name : parent + '\\' + key.name;
        if (HasLineBreak(key.name)) {
            error = "key name with a line break under \"" + parent + "\"";
            return false;
        }
        if (key.listed) {
            m_text.append("[").append(path).append("]").append(m_newline);
            for (const auto& value : key.values)
                if (!Value(value, path, error)) return false;
            m_text.append(m_newline);
        }
        // Unlisted keys write no section but are still walked, so their listed descendants appear
        // with full paths.
        for (const auto& sub : key.subKeys)
            if (!Key(*sub, path, error)) return false;
        return true;
    }

    bool Value(const RegistryValue& value, const std::string& path, std::string& error) {
        if (HasLineBreak(value.name)) {
            error = "value name with a line break in \"" + path + "\"";
            return false;
        }
        // Wrapping counts columns from the start of this value's line, not from the start of the
        // file.
        std::size_t lineStart = m_text.size();
        if (value.name.empty())
            m_text.push_back('@');
        else
            AppendQuoted(value.name, m_text);
        m_text.push_back('=');

        std::string text;
        if (value.type == REG_SZ && QuotableText(value.data, text)) {
            AppendQuoted(text, m_text);
        } else if (value.type == REG_DWORD && value.data.size() == 4) {
            char dword[16];
            std::snprintf(dword, sizeof dword, "dword:%08x",
                          static_cast<unsigned>(ReadLe32(value.data.data())));
            m_text.append(dword);
        } else {
            const std::vector<std::uint8_t>* bytes = &value.data;
            std::vector<std::uint8_t> narrow;
            // REGEDIT4 files hold narrow strings, so string data are converted to UTF-8 bytes
            // before the hex dump. The two-byte UTF-16 terminator becomes a single zero byte, so
            // 41 00 00 00 is written as 41,00.
            if (m_format.regedit4 && (value.type == REG_SZ || value.type == REG_EXPAND_SZ ||
                                      value.type == REG_MULTI_SZ)) {
                if (!RegistryUtf16LeToUtf8(value.data.data(), value.data.size(), text)) {
                    error = "string value \"" + value.name + "\" in \"" + path +
                            "\" is not valid UTF-16 and has no REGEDIT4 form";
                    return false;
                }
                narrow.assign(text.begin(), text.end());
                bytes = &narrow;
            }
            if (value.type == REG_BINARY) {
                m_text.append("hex:");
            } else {
                char prefix[24];
                // The type number is written in lowercase hex. For example, REG_EXPAND_SZ becomes
                // hex(2): and type 11 becomes hex(b):.
                std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(value.type));
                m_text.append(prefix);
            }
            for (std::size_t i = 0; i < bytes->size(); ++i) {
                AppendHexByte((*bytes)[i], m_text);
                if (i + 1 == bytes->size()) break;
                m_text.push_back(',');
                // The check runs after the comma is written, so a break always follows a comma and
                // the last byte is never followed by one.
                if (m_text.size() - lineStart > kWrapColumn) {
                    m_text.push_back('\\');
                    m_text.append(m_newline);
                    lineStart = m_text.size();  // columns count from the new line
                    m_text.append("  ");
                }
            }
        }
        m_text.append(m_newline);
        return true;
    }

    const RegistryFileFormat& m_format;
    const char* m_newline;
    std::string m_text;
};

}  // namespace

bool FormatRegistryText(const CRegistryTree& tree, const RegistryFileFormat& format,
                        std::vector<std::uint8_t>& out, std::string& error) {
    out.clear();
    std::string text;
    if (!CWriter(format).Run(tree, text, error)) return false;
    // UTF-16LE output is checked while it is encoded; the UTF-8 forms are checked as a whole
    // before they are appended.
    switch (format.encoding) {
        case RegistryFileFormat::Encoding::kUtf16Le:
            out.reserve(2 + 2 * text.size());
            out.push_back(0xFF);
            out.push_back(0xFE);
            if (!RegistryAppendUtf16Le(text, out)) {
                error = "a key or value name is not valid UTF-8";
                out.clear();
                return false;
            }
            return true;
        case RegistryFileFormat::Encoding::kUtf8Bom:
            out = {0xEF, 0xBB, 0xBF};
            break;
        case RegistryFileFormat::Encoding::kUtf8:
            break;
    }
    if (!RegistryIsValidUtf8(text)) {
        error = "a key or value name is not valid UTF-8";
        return false;
    }
    out.insert(out.end(), text.begin(), text.end());
    return true;
}
