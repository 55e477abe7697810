#pragma once

#include "GroupJobRecord.h"

#include <string>

// The record's zero-terminated UTF-16 output path (at most its 254 units) as
// UTF-8; an unpaired surrogate becomes U+FFFD.
std::string GroupJobOutputPath(const GroupJobRecord& record);
// The record's zero-terminated placemark name (at most its 100 bytes).
std::string GroupJobPlacemarkName(const GroupJobRecord& record);
