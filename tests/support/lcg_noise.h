#pragma once
// Seeded noise that every machine makes alike: a 32-bit linear congruential generator
// (state * 1664525 + 1013904223), for tests whose expected bytes must not depend on the
// standard library's distributions.
#include <cstdint>

class CLcgNoise {
public:
    explicit CLcgNoise(std::uint32_t seed) : m_state(seed) {}

    // The next value as a 16-bit sample, -32768 .. 32767 (the state's top 16 bits).
    int Next16() {
        Step();
        return static_cast<int>(m_state >> 16) - 32768;
    }

    // The next value in [-1, 1) (the state's top 24 bits).
    double NextUnit() {
        Step();
        return static_cast<double>(m_state >> 8) / 8388608.0 - 1.0;
    }

private:
    void Step() { m_state = m_state * 1664525u + 1013904223u; }

    std::uint32_t m_state;
};
