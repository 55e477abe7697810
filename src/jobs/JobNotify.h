#pragma once

#include <cstdint>

class KVCtrl;

// Posts one engine message to the user interface; nothing without an engine.
// Kept apart from KVCtrl.h so that files working with the recorder's records
// need not see the frame descriptor's names.
void PostJobMessage(KVCtrl* engine, uint32_t message, intptr_t lParam = 0);
