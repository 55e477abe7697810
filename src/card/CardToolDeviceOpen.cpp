#include "CardToolDevice.h"

CardOpenResult OpenCardToolDevice(const std::string& path, CardAccess access) {
    (void)path;
    (void)access;
    return {nullptr, false, "not yet"};
}
