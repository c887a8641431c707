#pragma once
// A complex value as the transforms store it: real part first, then imaginary.
// Complex arrays are contiguous arrays of these pairs (16 bytes each).
struct ComplexValue {
    double re;
    double im;
};
static_assert(sizeof(ComplexValue) == 2 * sizeof(double));
