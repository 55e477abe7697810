#pragma once

#include <QIcon>

// The small pictures of the recordings list and grid: 0 normal, 1 locked,
// 2 damaged, 3 locked by the first mark, 4 by the second, 5 by both.
QIcon RecordingIcon(int index);
