/*
 * Counts the holders of one owner tag under a state mutex, and lets requests in through a gate
 * mutex.
 */
#include "FrontMutex.h"

FrontMutex::FrontMutex(const std::string& name) : m_name(name.substr(0, 63)) {}

void FrontMutex::Lock(uint8_t ownerTag, bool exclusive) {
    // Held while waiting below, so later requests queue here, even those that could share. Unlock
    // must not take the gate, or the waiter would never be released.
    std::lock_guard gate(m_frontGate);
    std::unique_lock state(m_stateMutex);
    if (m_holders > 0 && !exclusive && ownerTag == m_ownerTag) {
        ++m_holders;
        return;
    }
    m_released.wait(state, [this] { return m_holders == 0; });
    m_holders = 1;
    m_ownerTag = ownerTag;
}

void FrontMutex::Unlock() {
    {
        std::lock_guard state(m_stateMutex);
        if (m_holders > 0) {
            --m_holders;
        }
        if (m_holders != 0) {
            return;
        }
    }
    m_released.notify_all();
}

int FrontMutex::HolderCount() {
    std::lock_guard state(m_stateMutex);
    return m_holders;
}
