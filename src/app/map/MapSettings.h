#pragma once

#include <string>

class ProfileFile;

// Where the map takes its tiles from and which address tells whether they can
// be reached: keys of the settings file's [GoogleMap] section, with
// OpenStreetMap's tile server as the default.
struct MapSettings {
    static constexpr const char* kDefaultTileUrl = "https://tile.openstreetmap.org/{z}/{x}/{y}.png";
    static constexpr const char* kDefaultAttribution = "&copy; OpenStreetMap contributors";
    static constexpr const char* kDefaultCheckAddress = "https://tile.openstreetmap.org/";
    static constexpr const char* kTileServerKey = "TileServer";
    static constexpr const char* kAttributionKey = "TileAttribution";
    static constexpr const char* kCheckAddressKey = "CheckAddress";

    std::string tileUrl = kDefaultTileUrl;
    std::string attribution = kDefaultAttribution;
    std::string checkAddress = kDefaultCheckAddress;
};

// The settings file's values; a tile address that is not an http(s) URL with
// {z}, {x} and {y}, or a check address that is not an http(s) URL, keeps the default.
MapSettings LoadMapSettings(const ProfileFile& file);
bool IsTileUrlTemplate(const std::string& url);
bool IsHttpUrl(const std::string& url);
