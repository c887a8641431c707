#pragma once
// The last few seconds of live input, for clips: a ring of 16-bit values that the
// capture thread appends to as the audio is analysed and the main thread copies from,
// with the count of every value appended, so an input position (values since the
// start, as reports count them) can be found again while it is still held.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CLiveAudio {
public:
    // capacity: values held (at least 1). Ready() is false when they cannot be had.
    explicit CLiveAudio(std::size_t capacity);

    bool Ready() const { return m_values != nullptr; }

    // Appends the whole 16-bit little-endian values of data[0 .. bytes) (an odd last
    // byte is dropped), overwriting the oldest. Any thread; allocates nothing.
    void Append(const std::uint8_t* data, std::size_t bytes);

    // Values appended so far.
    std::uint64_t Total() const;

    // Copies input positions [first, first + count) as far as they are held into *out
    // (replacing its contents; empty when none are) and returns the position of
    // (*out)[0]: first, or later when the start has been overwritten already.
    std::uint64_t Copy(std::uint64_t first, std::uint64_t count,
                       std::vector<std::int16_t>* out) const;

private:
    mutable std::mutex m_lock;  // the capture thread appends, the main thread copies
    std::unique_ptr<std::int16_t[]> m_values;
    std::size_t m_capacity = 0;
    std::uint64_t m_total = 0;  // values appended; value p is at m_values[p % m_capacity]
};
