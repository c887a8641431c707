/*
 * Keeps a fixed ring of decoded 16-bit values under one mutex. Append decodes little-endian bytes
 * into the slots after the running total, wrapping at the ring's end. Copy maps input positions
 * back to slots with p % capacity, limited to what the ring still holds. When the constructor's
 * allocation fails, both Append and Copy do nothing.
 */
#include "scan/live_audio.h"

#include <algorithm>
#include <new>

namespace {

// count little-endian 16-bit values from bytes into values.
void Decode(const std::uint8_t* bytes, std::size_t count, std::int16_t* values) {
    for (std::size_t i = 0; i < count; ++i) {
        values[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i]) |
                                              static_cast<std::uint16_t>(bytes[2 * i + 1]) << 8);
    }
}

}  // namespace

CLiveAudio::CLiveAudio(std::size_t capacity) {
    if (capacity == 0) return;
    m_values.reset(new (std::nothrow) std::int16_t[capacity]);
    if (m_values) m_capacity = capacity;
}

void CLiveAudio::Append(const std::uint8_t* data, std::size_t bytes) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_values || data == nullptr) return;
    std::size_t count = bytes / 2;
    // Only the newest values of a block longer than the ring stay.
    if (count > m_capacity) {
        const std::size_t skipped = count - m_capacity;
        data += 2 * skipped;
        m_total += skipped;
        count = m_capacity;
    }
    // Two parts: up to the end of the ring, then from its start.
    const auto at = static_cast<std::size_t>(m_total % m_capacity);
    // Capacity 8, total 14 and 5 values: at is 6, so 2 values go to slots 6 and 7 and 3 to slots 0
    // through 2.
    const std::size_t head = std::min(count, m_capacity - at);
    Decode(data, head, m_values.get() + at);
    Decode(data + 2 * head, count - head, m_values.get());
    m_total += count;
}

std::uint64_t CLiveAudio::Total() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_total;
}

std::uint64_t CLiveAudio::Copy(std::uint64_t first, std::uint64_t count,
                               std::vector<std::int16_t>* out) const {
    out->clear();
    std::lock_guard<std::mutex> lock(m_lock);
    // Values before total minus capacity have been overwritten.
    const std::uint64_t oldest = m_total > m_capacity ? m_total - m_capacity : 0;
    const std::uint64_t from = std::max(first, oldest);
    const std::uint64_t to = std::min(first + count, m_total);
    if (!m_values || from >= to) return from;
    out->reserve(static_cast<std::size_t>(to - from));
    for (std::uint64_t p = from; p < to; ++p) out->push_back(m_values[p % m_capacity]);
    return from;
}
