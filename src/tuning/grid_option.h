#pragma once
// --tune NAME=V1,V2,...: a grid axis. NAME is a number parameter's brimlock-scan option
// without its dashes (analysis-digit, low-frequency, ...: rows of ParameterTable()),
// the values whole numbers within that row's range, each once. The threshold is no
// axis: every point is swept over all thresholds.
#include <string>
#include <vector>

#include "scoring/parameter_grid.h"

// Adds the axis text describes to grid. False with *error ("--tune TEXT: cause").
bool AddGridAxis(const std::string& text, ParameterGrid* grid, std::string* error);

// Every axis in order; false at the first that cannot be added.
bool ParseGrid(const std::vector<std::string>& texts, ParameterGrid* grid, std::string* error);
