#pragma once
// --settings: the parameters, the reference and the device from the settings store.
#include <string>

#include "cli/scan_options.h"

// Fills what the options leave open from the settings store, as Read Settings does:
// every stored parameter not given on the command line. The registry file is the one
// --registry names, else the usual one. False with *error ("file: cannot read the
// detector's settings: cause") when the store cannot be read.
bool ApplyStoredSettings(ScanOptions& options, std::string* error);
