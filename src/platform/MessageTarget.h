#pragma once

#include <any>
#include <cstdint>

// Stands in for a window that receives messages (PostMessage / SendMessage).
// A message carries its three numbers and, where the value is data rather than a
// number, a copy of that data owned by the message: never a pointer into memory
// the sender may change or free before the receiver reads it.
struct WindowMessage {
    uint32_t id = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    std::any payload;
};

class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    // Queues the message and returns at once; false when it could not be queued.
    virtual bool post(WindowMessage message) = 0;
    // Delivers the message and blocks until the receiver has handled it.
    virtual intptr_t send(WindowMessage message) = 0;
};

using WindowHandle = MessageTarget*;
