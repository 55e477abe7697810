#pragma once

#include "OutsideTool.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Helpers of the codec tests: scratch files and ffmpeg's test pattern.

// A fresh folder of this test process, removed when the object goes.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name) : m_path(UniqueTempPath(name)) {
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// The first frame of ffmpeg's test pattern, through the given pixel format;
// `output` is the rest of the command line (codec options and file).
inline bool MakeTestPattern(int width, int height, const std::string& pixelFormat,
                            const std::string& output) {
    return RunOutsideTool("ffmpeg -y -loglevel error -f lavfi -i testsrc=size=" + std::to_string(width) +
                          "x" + std::to_string(height) + " -frames:v 1 -pix_fmt " + pixelFormat + " " +
                          output)
        .has_value();
}
