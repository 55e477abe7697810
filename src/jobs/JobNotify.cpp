#include "JobNotify.h"

#include "core/KVCtrl.h"

void PostJobMessage(KVCtrl* engine, uint32_t message, intptr_t lParam) {
    if (engine != nullptr) {
        engine->PostToUI(message, lParam);
    }
}
