#pragma once

#include "FileIOInstance.h"

#include <functional>
#include <memory>

// Makes the file object an export file is written through; an empty factory,
// or one that returns null, means an ordinary disk file.
using ExportFileFactory = std::function<std::unique_ptr<FileIOInstance>()>;
