#pragma once

#include <QPixmap>
#include <optional>

// The GPS panel's pictures, drawn in the program's line style: the satellite
// (orange while a fix is shown, grey otherwise) and the compass arrow for one of
// the eight directions, or an empty triangle without a fix.
QPixmap SatellitePixmap(bool active);
QPixmap CompassPixmap(std::optional<int> direction);
