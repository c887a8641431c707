/*
 * Parses the text of a .reg file into a CRegistryTree and records, in a RegistryFileFormat, the
 * encoding, header kind and line ends it found. ParseRegistryText picks the encoding from the byte
 * order mark, converts UTF-16LE to UTF-8 or checks the UTF-8, and then hands the text to CParser.
 * CParser splits it into lines once and checks the header on the first line. It then walks the
 * other lines with m_index, sending section lines to KeyLine and value lines to ValueLine;
 * m_current is the key that value lines apply to. A failure stops the parse with a "line N: cause"
 * message and an empty tree.
 */
#include "registry/registry_parser.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "registry/registry_unicode.h"

namespace {

constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeader4 = "REGEDIT4";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Only spaces and tabs count as blanks, so any other whitespace stays part of the text.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads 1 to maxDigits hex digits as the whole of s.
bool ParseHexNumber(std::string_view s, std::size_t maxDigits, std::uint32_t& value) {
    // Eight digits always fit in 32 bits: "1A" gives 26, while "" or the nine-digit "123456789"
    // fails with maxDigits 8.
    if (s.empty() || s.size() > maxDigits) return false;
    value = 0;
    for (char c : s) {
        const int d = HexDigit(c);
        if (d < 0) return false;
        value = (value << 4) | static_cast<std::uint32_t>(d);
    }
    return true;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    // Compares through RegistryNamesEqual, so "DWORD:" also matches the prefix "dword:".
    return s.size() >= prefix.size() && RegistryNamesEqual(s.substr(0, prefix.size()), prefix);
}

std::size_t LineOfOffset(std::string_view text, std::size_t offset) {
    return 1 + static_cast<std::size_t>(std::count(
                   text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

class CParser {
public:
    // Every stretch between newlines becomes a line, including an empty last one after a final
    // newline. An empty text still gives one empty line, so m_lines is never empty and Run may
    // read m_lines[0].
    CParser(std::string_view text, CRegistryTree& tree, RegistryFileFormat& format)
        : m_tree(tree), m_format(format) {
        // Split into lines; a CR before LF belongs to the line end.
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            const bool last = (end == std::string_view::npos);
            if (last) end = text.size();
            std::string_view line = text.substr(start, end - start);
            const bool cr = !line.empty() && line.back() == '\r' && !last;
            if (cr) line.remove_suffix(1);
            // Only the first line's ending sets crlf. "REGEDIT4\r\n[A]\n" gives true; a one-line
            // file without a newline gives false, since a last line never counts a CR as its end.
            if (m_lines.empty()) m_format.crlf = cr;
            m_lines.push_back(line);
            if (last) break;
            start = end + 1;
        }
    }

    bool Run(std::string& error) {
        const std::string_view header = Trim(m_lines[0]);
        if (header == kHeader5) {
            m_format.regedit4 = false;
        } else if (header == kHeader4) {
            m_format.regedit4 = true;
        } else {
            return Fail(0,
                        "not a registry file (the first line must be \"" + std::string(kHeader5) +
                            "\" or \"" + std::string(kHeader4) + "\")",
                        error);
        }
        // m_index is a member because HexValue moves it past continuation lines, and the loop then
        // goes on after them.
        for (m_index = 1; m_index < m_lines.size(); ++m_index) {
            const std::string_view line = Trim(m_lines[m_index]);
            std::string cause;
            bool ok = true;
            // Only a whole line that starts with ';' after blanks is a comment.
            if (line.empty() || line.front() == ';') continue;
            if (line.front() == '[') {
                ok = KeyLine(line, cause);
            } else if (line.front() == '"' || line.front() == '@') {
                ok = ValueLine(line, cause);
            } else {
                ok = false;
                cause = "unrecognised line";
            }
            if (!ok) return Fail(m_index, cause, error);
        }
        return true;
    }

private:
    bool Fail(std::size_t index, const std::string& cause, std::string& error) {
        error = "line " + std::to_string(index + 1) + ": " + cause;
        return false;
    }

    bool KeyLine(std::string_view line, std::string& cause) {
        // A key name may itself contain "]", so the section ends at the last one.
        const std::size_t close = line.rfind(']');
        if (close == std::string_view::npos) {
            cause = "key line without closing bracket";
            return false;
        }
        // A key line must end at its bracket, so "[A] ;x" fails.
        if (close + 1 != line.size()) {
            cause = "text after the closing bracket of a key line";
            return false;
        }
        std::string_view path = line.substr(1, close - 1);
        // A leading '-' makes a deletion section such as "[-HKEY_CURRENT_USER\X]".
        const bool remove = !path.empty() && path.front() == '-';
        if (remove) path.remove_prefix(1);
        std::vector<std::string_view> parts;
        if (!SplitRegistryPath(path, parts)) {
            cause = parts.size() == kMaxRegistryDepth
                        ? "key path deeper than " + std::to_string(kMaxRegistryDepth) + " levels"
                        : "empty key name in key path";
            return false;
        }
        // A lone CR would end the line in a file written with CR LF.
        if (path.find('\r') != std::string_view::npos) {
            cause = "carriage return in a key name";
            return false;
        }
        if (remove) {
            // Deleting a key that is not in the tree is no error, so the result is ignored. With
            // m_current null, any value line before the next section fails.
            m_tree.Delete(path);
            m_current = nullptr;
            return true;
        }
        m_current = m_tree.Create(path);
        // Marks that the key has a section line of its own, the same flag that RegistryKey's
        // SetValues and DeleteSubKey set.
        m_current->listed = true;
        return true;
    }

    // Reads a quoted string starting at s[0] == '"'; s is advanced past the
    // closing quote. Only \\ and \" are escapes, as the editor writes them.
    static bool QuotedString(std::string_view& s, std::string& out, std::string& cause) {
        // i starts at 1 to skip the opening quote. For the input "a\"b"=1, out becomes a"b and s
        // is left starting at =1.
        out.clear();
        for (std::size_t i = 1; i < s.size(); ++i) {
            const char c = s[i];
            if (c == '"') {
                s.remove_prefix(i + 1);
                return true;
            }
            if (c == '\\') {
                if (i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
                    out.push_back(s[++i]);
                    continue;
                }
                // Any other backslash pair, such as \n, is refused rather than kept as two
                // characters.
                cause = "invalid escape in string (only \\\\ and \\\" are allowed)";
                return false;
            }
            out.push_back(c);
        }
        cause = "unterminated string";
        return false;
    }

    bool ValueLine(std::string_view line, std::string& cause) {
        // No current key: the line comes before any section or after a deletion section.
        if (!m_current) {
            cause = "value line outside any key";
            return false;
        }
        RegistryValue value;
        std::string_view rest = line;
        if (rest.front() == '@') {
            // '@' is the default value, whose name stays empty.
            rest.remove_prefix(1);
        } else if (!QuotedString(rest, value.name, cause)) {
            return false;
        } else if (value.name.find('\r') != std::string::npos) {
            cause = "carriage return in a value name";
            return false;
        }
        rest = Trim(rest);
        if (rest.empty() || rest.front() != '=') {
            cause = "missing \"=\" after value name";
            return false;
        }
        rest = Trim(rest.substr(1));
        // "name"=- deletes that value from the current key instead of setting one.
        if (rest == "-") {
            m_current->DeleteValue(value.name);
            return true;
        }
        if (!rest.empty() && rest.front() == '"') {
            std::string text;
            if (!QuotedString(rest, text, cause)) return false;
            if (!Trim(rest).empty()) {
                cause = "text after the closing quote of a string";
                return false;
            }
            // A quoted string becomes REG_SZ, stored as UTF-16LE with a two-byte terminator: "ab"
            // gives 61 00 62 00 00 00.
            value.type = REG_SZ;
            RegistryAppendUtf16Le(text, value.data);  // text is valid UTF-8 here
            value.data.push_back(0);
            value.data.push_back(0);
        } else if (StartsWithNoCase(rest, "dword:")) {
            std::uint32_t number;
            if (!ParseHexNumber(rest.substr(6), 8, number)) {
                cause = "bad dword value (1 to 8 hex digits expected)";
                return false;
            }
            // Stored little-endian in four bytes: dword:0000012c is 300, stored as 2C 01 00 00.
            value.type = REG_DWORD;
            for (int k = 0; k < 4; ++k)
                value.data.push_back(static_cast<std::uint8_t>(number >> (8 * k)));
        } else if (StartsWithNoCase(rest, "hex")) {
            if (!HexValue(rest.substr(3), value, cause)) return false;
        } else {
            cause = "unknown value type";
            return false;
        }
        // Only a value that parsed completely reaches the key, so a failing line leaves the
        // current key unchanged.
        m_current->SetValue(std::move(value));
        return true;
    }

    // rest follows "hex": either ":" (REG_BINARY) or "(N):"; then the byte list,
    // which continues onto the next lines while a line ends with a backslash.
    bool HexValue(std::string_view rest, RegistryValue& value, std::string& cause) {
        // Plain "hex:" keeps REG_BINARY; "hex(4):" replaces it with type 4, read from the hex
        // number in the parentheses.
        value.type = REG_BINARY;
        if (!rest.empty() && rest.front() == '(') {
            const std::size_t close = rest.find(')');
            if (close == std::string_view::npos ||
                !ParseHexNumber(rest.substr(1, close - 1), 8, value.type)) {
                cause = "bad type number in hex(N)";
                return false;
            }
            rest.remove_prefix(close + 1);
        }
        if (rest.empty() || rest.front() != ':') {
            cause = "missing \":\" after hex type";
            return false;
        }
        std::string list(Trim(rest.substr(1)));
        // Each trailing backslash pulls in the next line, trimmed, and moves m_index on so Run
        // skips that line: "hex:01,02,\" followed by "  03" gives the list "01,02,03".
        while (!list.empty() && list.back() == '\\') {
            list.pop_back();
            if (m_index + 1 >= m_lines.size()) {
                cause = "hex list continued past the end of the file";
                return false;
            }
            const std::string_view next = Trim(m_lines[m_index + 1]);
            if (next.empty()) {
                cause = "hex list continued past the end of the value (empty line)";
                return false;
            }
            list += next;
            ++m_index;
        }
        std::string_view items = list;
        // Each comma-separated item is one or two hex digits, with blanks allowed around it: "01,
        // 2,ff" gives 01 02 FF, while the empty item in "01,,02" fails.
        while (!items.empty()) {
            const std::size_t comma = items.find(',');
            const std::string_view item = Trim(items.substr(0, comma));
            std::uint32_t byte;
            if (!ParseHexNumber(item, 2, byte)) {
                cause = "bad hex byte \"" + std::string(item) + "\"";
                return false;
            }
            value.data.push_back(static_cast<std::uint8_t>(byte));
            if (comma == std::string_view::npos) break;
            items.remove_prefix(comma + 1);
            // A comma ending the list is tolerated, as after the editor's line breaks.
            if (Trim(items).empty()) break;
        }
        // For example hex(2):41,00 in a REGEDIT4 file is converted to the UTF-16LE bytes 41 00 00
        // 00.
        if (m_format.regedit4 &&
            (value.type == REG_SZ || value.type == REG_EXPAND_SZ || value.type == REG_MULTI_SZ)) {
            // REGEDIT4 keeps string data as 8-bit text; the registry holds UTF-16LE.
            const std::string_view narrow(reinterpret_cast<const char*>(value.data.data()),
                                          value.data.size());
            std::vector<std::uint8_t> wide;
            if (!RegistryAppendUtf16Le(narrow, wide)) {
                cause = "string data in hex list is not valid UTF-8";
                return false;
            }
            value.data = std::move(wide);
        }
        return true;
    }

    // Views into the text given to the constructor, which must outlive the parser; in
    // ParseRegistryText that text is decoded or the caller's bytes.
    std::vector<std::string_view> m_lines;
    std::size_t m_index = 0;
    CRegistryTree& m_tree;
    RegistryFileFormat& m_format;
    CRegistryTree::Key* m_current = nullptr;
};

}  // namespace

bool ParseRegistryText(const std::uint8_t* data, std::size_t size, CRegistryTree& tree,
                       RegistryFileFormat& format, std::string& error) {
    // Both outputs are reset first, so nothing from an earlier parse survives.
    tree = CRegistryTree();
    format = RegistryFileFormat();
    std::string decoded;
    std::string_view text;
    // FF FE selects UTF-16LE and FE FF is refused. Anything else is UTF-8, kUtf8Bom when it starts
    // with EF BB BF and kUtf8 otherwise.
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        format.encoding = RegistryFileFormat::Encoding::kUtf16Le;
        std::size_t bad = 0;
        if (!RegistryUtf16LeToUtf8(data + 2, size - 2, decoded, &bad)) {
            // decoded holds the text before the fault.
            error = "line " + std::to_string(LineOfOffset(decoded, decoded.size())) +
                    ": invalid UTF-16 (odd byte count or unpaired surrogate)";
            return false;
        }
        text = decoded;
    } else if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF) {
        error = "line 1: UTF-16 big-endian files are not supported";
        return false;
    } else {
        const bool bom = size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF;
        format.encoding =
            bom ? RegistryFileFormat::Encoding::kUtf8Bom : RegistryFileFormat::Encoding::kUtf8;
        // The three BOM bytes are cut off so the header line compares exactly.
        text = std::string_view(reinterpret_cast<const char*>(data), size).substr(bom ? 3 : 0);
        std::size_t bad = 0;
        if (!RegistryIsValidUtf8(text, &bad)) {
            // bad is the offset of the first invalid byte, turned into a line number.
            error = "line " + std::to_string(LineOfOffset(text, bad)) + ": invalid UTF-8";
            return false;
        }
    }
    CParser parser(text, tree, format);
    // On a parse error the partly built tree is thrown away, while format keeps what was detected.
    if (!parser.Run(error)) {
        tree = CRegistryTree();
        return false;
    }
    return true;
}
