#include "MapSettings.h"

#include "ProfileFile.h"
#include "SettingsFile.h"

#include <QUrl>

bool IsHttpUrl(const std::string& url) {
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && !parsed.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool IsTileUrlTemplate(const std::string& url) {
    if (url.find("{z}") == std::string::npos || url.find("{x}") == std::string::npos ||
        url.find("{y}") == std::string::npos) {
        return false;
    }
    // The placeholders are not URL characters; try the address with them filled in.
    QString filled = QString::fromStdString(url);
    filled.replace(QLatin1String("{s}"), QLatin1String("a"));
    for (const char* placeholder : {"{z}", "{x}", "{y}", "{r}"}) {
        filled.replace(QLatin1String(placeholder), QLatin1String("0"));
    }
    return IsHttpUrl(filled.toStdString());
}

MapSettings LoadMapSettings(const ProfileFile& file) {
    MapSettings result;
    const std::string tiles = file.GetString(settings::kGoogleMap, MapSettings::kTileServerKey, "");
    if (IsTileUrlTemplate(tiles)) {
        result.tileUrl = tiles;
        result.attribution = file.GetString(settings::kGoogleMap, MapSettings::kAttributionKey, "");
    }
    const std::string check = file.GetString(settings::kGoogleMap, MapSettings::kCheckAddressKey, "");
    if (IsHttpUrl(check)) {
        result.checkAddress = check;
    }
    return result;
}
