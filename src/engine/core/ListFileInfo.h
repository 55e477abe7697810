#pragma once

#include <cstdint>
#include <string>

// One entry of a channel player's play list: the tail of the play manager's
// record of one recording, copied by value.
struct ListFileInfo {
    std::string path;  // handed to the decoder's Open
    int64_t size = 0;  // MiB; not used by the player
    int64_t start = 0; // UTC start, seconds since 1970
    int64_t end = 0;   // UTC end, seconds since 1970
    uint32_t channel = 0;
    uint32_t group = 0;     // group number in the play manager's list; compared as signed
    uint32_t listIndex = 0; // index of the entry in the play manager's list
};
