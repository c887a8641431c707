#pragma once
// How a registry file is encoded, so that a rewrite keeps what the file had.

struct RegistryFileFormat {
    enum class Encoding {
        kUtf16Le,  // BOM FF FE, what the Windows registry editor writes
        kUtf8,     // no BOM
        kUtf8Bom,  // BOM EF BB BF
    };
    Encoding encoding = Encoding::kUtf16Le;
    // "REGEDIT4" header instead of "Windows Registry Editor Version 5.00". In such
    // files hex(1), hex(2) and hex(7) data are 8-bit text (UTF-8 here), not UTF-16.
    bool regedit4 = false;
    bool crlf = true;  // line ends CR LF (else LF)

    bool operator==(const RegistryFileFormat&) const = default;
};
