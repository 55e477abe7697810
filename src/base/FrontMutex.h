#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

// A lock that holders with the same owner tag may share unless one asks for it
// exclusively. Requests pass a front gate one at a time, so a shared holder
// cannot starve a waiting request of another owner forever.
class FrontMutex {
public:
    explicit FrontMutex(const std::string& name = {});
    FrontMutex(const FrontMutex&) = delete;
    FrontMutex& operator=(const FrontMutex&) = delete;

    void Lock(uint8_t ownerTag, bool exclusive);
    void Unlock();
    int HolderCount();

private:
    std::mutex m_frontGate;
    std::mutex m_stateMutex;
    std::condition_variable m_released;
    int m_holders = 0;
    uint8_t m_ownerTag = 0;
    std::string m_name;
};
