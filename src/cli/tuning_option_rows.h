#pragma once
// The rows of brimlock-scan's option table that score a run against annotations and
// tune the detector: --truth, --tolerance, --sweep, --plot, --truth-label, --tune and
// --apply (see scan_option_table.h).
#include <vector>

#include "cli/scan_option_table.h"

// Those rows, in the order --help lists them.
std::vector<ScanOptionRow> TuningOptionRows();
