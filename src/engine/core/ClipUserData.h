#pragma once

#include "core/KVFileInfo.h"

#include <cstdint>
#include <vector>

// The "USR1" user-data blocks of one clip of a channel player's file list, read with
// a codec of its own (files on the PC for source type 1, card clips for 2), so the
// playing decoders are never touched. The outputs are those of the codecs'
// LoadUserDataBlocks: *index holds {audio chunk number, offset in *data, length} per
// block, both new[] arrays the caller frees with delete[], null without blocks.
// -1 for an index outside the list, another source type, a clip that cannot be
// opened or a null output; else the codec's result.
int32_t LoadClipUserData(const std::vector<KVFileInfo>& files, int32_t listIndex, int32_t sourceType,
                         uint32_t** index, uint32_t* indexBytes, uint8_t** data, uint32_t* dataBytes);
