#pragma once
// Reads the text format that the Windows registry editor exports into a tree.
//
// Accepted: UTF-16LE with BOM, UTF-8 with or without BOM; header "Windows Registry
// Editor Version 5.00" or "REGEDIT4"; CR LF or LF line ends; "[HIVE\key]" sections
// (any hive name kept as it is); values "name"= or @= with "text" (REG_SZ),
// dword:xxxxxxxx, hex: (REG_BINARY), hex(N): (type N in hex) and hex lists
// continued by a trailing backslash; ";" comment lines. Import-style deletions are
// applied to what was read so far: "[-HIVE\key]" removes the key and its sub-keys,
// "name"=- removes the value.
#include <cstddef>
#include <cstdint>
#include <string>

#include "registry/registry_format.h"
#include "registry/registry_tree.h"

// Parses size bytes at data into tree (which is replaced) and format. On a
// malformed file returns false with error = "line N: cause"; tree is then empty.
bool ParseRegistryText(const std::uint8_t* data, std::size_t size, CRegistryTree& tree,
                       RegistryFileFormat& format, std::string& error);
