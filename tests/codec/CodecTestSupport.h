#pragma once

#include "OutsideTool.h"
#include "ScratchFolder.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Helpers of the codec tests: scratch files and ffmpeg's test pattern.

// The first frame of ffmpeg's test pattern, through the given pixel format;
// `output` is the rest of the command line (codec options and file).
inline bool MakeTestPattern(int width, int height, const std::string& pixelFormat,
                            const std::string& output) {
    return RunOutsideTool("ffmpeg -y -loglevel error -f lavfi -i testsrc=size=" + std::to_string(width) +
                          "x" + std::to_string(height) + " -frames:v 1 -pix_fmt " + pixelFormat + " " +
                          output)
        .has_value();
}
