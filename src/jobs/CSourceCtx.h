#pragma once

#include "CMyThread.h"

class KVCtrl;

// Worker thread of a source: keeps the engine object that owns it, through
// which the worker reaches the notifications and settings.
class CSourceCtx : public CMyThread {
public:
    explicit CSourceCtx(KVCtrl* owner) : m_owner(owner) {}
    ~CSourceCtx() override { CMyThread::Stop(kInfinite); }

    bool Start() override { return CMyThread::Start(); }
    bool Stop(uint32_t timeoutMs) override { return CMyThread::Stop(timeoutMs); }

protected:
    KVCtrl* Owner() const { return m_owner; }

private:
    KVCtrl* m_owner;
};
