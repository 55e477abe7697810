#pragma once

#include <cstdint>

class KVCtrl;

// Posts one engine message to the user interface; nothing without an engine
// (the export routines also run without one in tests).
void PostJobMessage(KVCtrl* engine, uint32_t message, intptr_t lParam = 0);
