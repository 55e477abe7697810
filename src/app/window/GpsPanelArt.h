#pragma once

#include <QPixmap>

// The GPS panel's satellite, drawn in the program's line style: orange while a
// fix is shown, grey otherwise.
QPixmap SatellitePixmap(bool active);
