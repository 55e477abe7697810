#pragma once

#include <filesystem>

// The user's home folder: $HOME when it holds an absolute path, else the home
// folder of the user's entry in the password database; empty with neither.
std::filesystem::path UserHomeFolder();

// A per-user folder by the XDG rules: the environment variable when it holds an
// absolute path (a relative one is ignored), else `underHome` below the home
// folder; empty when there is no home folder either.
std::filesystem::path XdgUserFolder(const char* variable, const std::filesystem::path& underHome);
