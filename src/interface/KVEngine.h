#pragma once

#include "CDiskSystem.h"
#include "CSourceBoxCtx.h"
#include "core/KVCtrl.h"

// The engine object the player interface hands out: the engine with the card-job
// worker and the card tools that belong to it for its whole life.
class KVEngine : public KVCtrl {
public:
    // `cardReader` opens the worker's card file windows; null means the process's reader.
    explicit KVEngine(QDiskSystem* cardReader = nullptr) : m_worker(this, cardReader, &m_cardTools) {}
    KVEngine(const KVEngine&) = delete;
    KVEngine& operator=(const KVEngine&) = delete;

    CSourceBoxCtx& Worker() { return m_worker; }
    CDiskSystem& CardTools() { return m_cardTools; }

private:
    // The worker runs the card tools' jobs, so they outlive it.
    CDiskSystem m_cardTools;
    // Destroyed before the engine part, so the worker's job has ended when it goes.
    CSourceBoxCtx m_worker;
};
