#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

// The DOS attribute byte of a file on a FAT volume; nothing elsewhere.
std::optional<uint32_t> ReadFatAttributes(const std::filesystem::path& path);
bool WriteFatAttributes(const std::filesystem::path& path, uint32_t attributes);
// Gives a file on a FAT volume the hidden attribute alone (as the settings
// writers do after each write); elsewhere there is no such attribute and
// nothing happens.
void SetHiddenAttribute(const std::filesystem::path& path);
