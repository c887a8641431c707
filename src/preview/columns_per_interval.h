#pragma once
// How many preview columns one analysis interval spans: the length of the marker
// run that follows a detection.
#include <optional>

// Columns that one analysis interval of 2^analysisDigit samples covers at
// samplesPerPixel samples per column, rounded up: trunc(2^digit / samplesPerPixel +
// 0.99999) in double precision. Any digit is taken as the exact power of two (digits
// of 32 and above too); results of INT_MAX and more, and a samplesPerPixel of 0,
// give INT_MAX. Empty when the result is below 1 (or not a number), which a negative
// samplesPerPixel or a very small interval gives: callers then keep what they had.
std::optional<int> ColumnsPerInterval(int analysisDigit, int samplesPerPixel);
