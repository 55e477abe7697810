/*
 * Takes the offset in force now, daylight saving included; 0 on failure.
 */
#include "UtcOffset.h"

#include <ctime>

int GetUtcOffsetHours() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) {
        return 0;
    }
    return static_cast<int>(local.tm_gmtoff / 3600);
}
