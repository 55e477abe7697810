#include "GpsPanelText.h"

#include <array>
#include <charconv>
#include <cmath>

namespace {

std::string Fixed(double value, int decimals) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, decimals);
    return result.ec == std::errc() ? std::string(buffer.data(), result.ptr) : std::string("-");
}

std::string CoordinateText(const _GpsValEntry& point, double value, char positive, char negative,
                           const char* blanks) {
    if (point.valid == 0 || value == 0.0 || !std::isfinite(value)) {
        return "-";
    }
    return Fixed(std::fabs(value), 4) + " " + (value > 0 ? positive : negative) + blanks;
}

} // namespace

std::string LongitudeText(const _GpsValEntry& point) {
    return CoordinateText(point, point.longitude, 'E', 'W', "      ");
}

std::string LatitudeText(const _GpsValEntry& point) {
    return CoordinateText(point, point.latitude, 'N', 'S', "        ");
}

std::optional<std::string> SpeedText(const _GpsValEntry& point, SpeedUnit unit) {
    if (point.valid == 0) {
        return std::string("-");
    }
    const double value = unit == SpeedUnit::Mph ? point.speed * 0.6214 : point.speed;
    if (!(value < 1000.0)) {
        return std::nullopt;
    }
    std::string text = Fixed(value, 1);
    if (text.size() < 3) {
        text.insert(0, 3 - text.size(), ' ');
    }
    return text + "      ";
}

std::optional<int> CompassIndex(double heading) {
    if (std::isnan(heading) || heading < 0.0) {
        return std::nullopt;
    }
    const double sector = heading <= 360.0 ? heading / 22.5 : 16.0;
    if (sector < 1.0 || sector >= 15.0) {
        return 0;
    }
    return static_cast<int>((sector + 1.0) / 2.0);
}
