/*
 * Zeroes a range through the device's own WriteAt, stopping at the first failure.
 */
#include "CardToolDevice.h"

#include <algorithm>
#include <vector>

bool CardToolDevice::WriteZerosAt(uint64_t position, uint64_t n) {
    // At most 64 KiB is allocated: 96 KiB go out as 64 and 32.
    const std::vector<uint8_t> zeros(static_cast<size_t>(std::min<uint64_t>(n, 0x10000)), 0);
    while (n > 0) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(n, zeros.size()));
        if (!WriteAt(position, zeros.data(), piece)) {
            return false;
        }
        position += piece;
        n -= piece;
    }
    return true;
}
