/*
 * Runs a ring of marks whose 8-bit indexes wrap from 255 to 0, staying within the 256 slots.
 */
#include "core/EventMarkTable.h"

void EventMarkTable::Add(int64_t timeMs, const uint8_t* userData, uint32_t length) {
    Mark& mark = m_marks[m_write];
    mark.timeMs = timeMs;
    mark.userData.assign(userData, userData + length);
    ++m_write;
    if (m_write == m_read) {
        ++m_read; // full: the oldest unreported mark gives way
    }
}

// Only the oldest mark is tested, so a later one waits behind it even if its own time is earlier.
const EventMarkTable::Mark* EventMarkTable::TakeDue(int64_t timeMs, uint8_t* slot) {
    if (Empty() || timeMs < m_marks[m_read].timeMs) {
        return nullptr;
    }
    const uint8_t taken = m_read++;
    if (slot != nullptr) {
        *slot = taken;
    }
    return &m_marks[taken];
}
