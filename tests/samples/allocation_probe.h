#pragma once
// Watches single heap requests while a probe is alive: records the largest one, and can
// refuse every request above a limit (plain new then throws std::bad_alloc, the nothrow
// forms return null). Global operator new is replaced in this test program.
#include <cstddef>
#include <limits>

class CAllocationProbe {
public:
    explicit CAllocationProbe(std::size_t refuseAbove = std::numeric_limits<std::size_t>::max());
    ~CAllocationProbe();
    CAllocationProbe(const CAllocationProbe&) = delete;
    CAllocationProbe& operator=(const CAllocationProbe&) = delete;

    // Largest request in bytes since construction, refused ones included.
    std::size_t Largest() const;
    // Number of requests refused since construction.
    std::size_t Refused() const;
};
