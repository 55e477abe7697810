#include "core/ClipGSensorData.h"
#include "core/EngineMessages.h"
#include "core/KVCtrl.h"

// Apart from the loader: the engine object's headers and the recorder records
// cannot share one translation unit.

void PostGSensorData(KVCtrl* engine, const ClipGSensorData& gsensor) {
    if (engine == nullptr) {
        return;
    }
    engine->PostToUI(WM_PLAYER_GSENSOR_HEADER, 0, GSensorHeaderPayload(gsensor));
    if (gsensor.dataSize > 0) {
        engine->PostToUI(WM_PLAYER_GSENSOR_DATA, 0, gsensor.data);
    }
}

void PostGSensorCleared(KVCtrl* engine) {
    if (engine != nullptr) {
        engine->PostToUI(WM_PLAYER_GSENSOR_HEADER, 0, GSensorHeaderPayload(ClipGSensorData{}));
    }
}
