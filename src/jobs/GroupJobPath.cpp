#include "GroupJobPath.h"

#include <cstring>

namespace {

void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

constexpr uint32_t kReplacement = 0xFFFD;

} // namespace

std::string GroupJobOutputPath(const GroupJobRecord& record) {
    constexpr size_t kUnits = sizeof record.outputPath / sizeof record.outputPath[0];
    std::string out;
    for (size_t i = 0; i < kUnits && record.outputPath[i] != 0; ++i) {
        const uint32_t unit = record.outputPath[i];
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < kUnits && record.outputPath[i + 1] >= 0xDC00 &&
            record.outputPath[i + 1] < 0xE000) {
            const uint32_t low = record.outputPath[++i];
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else if (unit >= 0xD800 && unit < 0xE000) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

std::string GroupJobPlacemarkName(const GroupJobRecord& record) {
    return std::string(record.placemarkName, strnlen(record.placemarkName, sizeof record.placemarkName));
}
