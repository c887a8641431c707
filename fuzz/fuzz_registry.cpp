// Fuzzes the registry file parser from memory. Every file it accepts must be
// writable in its own format, and the written text must read back to the same
// tree and write again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "registry/registry_parser.h"
#include "registry/registry_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CRegistryTree tree;
    RegistryFileFormat format;
    std::string error;
    if (!ParseRegistryText(data, size, tree, format, error)) {
        if (error.empty() || error.compare(0, 5, "line ") != 0) std::abort();
        return 0;
    }
    std::vector<std::uint8_t> written;
    if (!FormatRegistryText(tree, format, written, error)) std::abort();

    CRegistryTree reread;
    RegistryFileFormat rereadFormat;
    if (!ParseRegistryText(written.data(), written.size(), reread, rereadFormat, error))
        std::abort();
    if (!(reread == tree) || !(rereadFormat.encoding == format.encoding) ||
        rereadFormat.regedit4 != format.regedit4)
        std::abort();

    std::vector<std::uint8_t> again;
    if (!FormatRegistryText(reread, rereadFormat, again, error) || again != written) std::abort();
    return 0;
}
