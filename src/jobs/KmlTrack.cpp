#include "KmlTrack.h"

#include "RecorderRecords.h"

#include <charconv>
#include <cstring>

namespace {

constexpr const char* kEol = "\r\n";
constexpr const char* kIconHref = "http://maps.google.com/mapfiles/kml/shapes/track.png";

double Power10(uint8_t digits) {
    double scale = 1.0;
    for (uint8_t i = 0; i < digits; ++i) {
        scale *= 10.0;
    }
    return scale;
}

// Length of the UTF-8 sequence at text[i], or 0 when it is not one.
size_t Utf8Length(const std::string& text, size_t i) {
    const auto lead = static_cast<uint8_t>(text[i]);
    size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    } else {
        return 0;
    }
    if (i + length > text.size()) {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        if ((static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

} // namespace

double KmlNmeaDegrees(uint16_t whole, uint16_t fraction, uint8_t digits, uint8_t hemisphere) {
    const double minutes = double(whole % 100) + double(fraction) / Power10(digits);
    const double degrees = double(whole / 100) + minutes / 60.0;
    return hemisphere == 'N' || hemisphere == 'E' ? degrees : -degrees;
}

bool KmlTrackPoint(const uint8_t* bytes, double& latitude, double& longitude) {
    GpsRecord record;
    std::memcpy(&record, bytes, sizeof record);
    switch (record.status) {
    case kGpsValidKnots:
    case kGpsValidNmeaKmh:
        latitude =
            KmlNmeaDegrees(record.latWhole, record.latFraction, record.latDigits, record.latHemisphere);
        longitude =
            KmlNmeaDegrees(record.lonWhole, record.lonFraction, record.lonDigits, record.lonHemisphere);
        return true;
    case kGpsValidDecimal:
        latitude = double(record.latWhole) + double(record.latFraction) / Power10(record.latDigits);
        longitude = double(record.lonWhole) + double(record.lonFraction) / Power10(record.lonDigits);
        return true;
    default:
        return false;
    }
}

std::string KmlNumber(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    return result.ec == std::errc() ? std::string(text, result.ptr) : std::string("0.000000");
}

std::string KmlEscape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<uint8_t>(text[i]);
        if (byte >= 0x80) {
            const size_t length = Utf8Length(text, i);
            if (length > 0) {
                out.append(text, i, length);
                i += length - 1;
            } else {
                out += static_cast<char>(0xC0 | (byte >> 6));
                out += static_cast<char>(0x80 | (byte & 0x3F));
            }
            continue;
        }
        switch (byte) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            if (byte >= 0x20 || byte == '\t') {
                out += static_cast<char>(byte);
            }
        }
    }
    return out;
}

std::string KmlDocumentHead(const std::string& placemarkName) {
    const std::string name = KmlEscape(placemarkName);
    std::string head;
    for (const std::string& line :
         {std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"),
          std::string("<kml xmlns='http://www.opengis.net/kml/2.2'>"), std::string("<Placemark>"),
          std::string("<visibility>1</visibility>"), "<name>" + name + "</name>",
          "<description>" + name + "</description>", std::string("<Style>"), std::string("<IconStyle>"),
          std::string("<Icon>"), std::string("<href>") + kIconHref + "</href>", std::string("<w>48</w>"),
          std::string("<h>48</h>"), std::string("</Icon>"), std::string("</IconStyle>"),
          std::string("<geomScale>10</geomScale>"), std::string("<geomColor>ff0045ff</geomColor>"),
          std::string("</Style>"), std::string("<LineString>"), std::string("<coordinates>")}) {
        head += line;
        head += kEol;
    }
    return head;
}

std::string KmlPointLine(double latitude, double longitude) {
    return KmlNumber(longitude) + "," + KmlNumber(latitude) + ",30" + kEol;
}

std::string KmlDocumentTail() {
    return std::string("</coordinates>") + kEol + "</LineString>" + kEol + "</Placemark>" + kEol + "</kml>" +
           kEol;
}
