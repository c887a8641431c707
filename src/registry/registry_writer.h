#pragma once
// Writes a registry tree in the registry editor's export format: header, a blank
// line, then each listed key as "[path]", its values and a blank line. REG_SZ data
// that form one terminated UTF-16 string without line breaks or inner NULs are
// written quoted; 4-byte REG_DWORD as dword:; everything else as a hex list
// wrapped at 80 columns with trailing backslashes, as the editor does.
#include <cstdint>
#include <string>
#include <vector>

#include "registry/registry_format.h"
#include "registry/registry_tree.h"

// Formats tree in the given encoding into out (replaced). Fails with a message
// when a name cannot be written (line break, a hive name starting with "-") or,
// for REGEDIT4, string data that have no 8-bit form.
bool FormatRegistryText(const CRegistryTree& tree, const RegistryFileFormat& format,
                        std::vector<std::uint8_t>& out, std::string& error);
