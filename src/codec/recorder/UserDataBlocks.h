#pragma once

#include "AviContext.h"
#include "FileIOInstance.h"

#include <cstdint>

// Collects the "USR1" user-data trailers behind the audio chunks of a recording
// that a reader has opened with parsing (its index and first movie list in
// `context`), reading through the reader's file. Outputs: *index holds one triple
// {audio chunk number, offset in *data, length} per trailer (*indexBytes its size
// in bytes), *data the trailers' bytes one after another (*dataBytes). Both are
// new[] arrays that the caller frees with delete[]; without trailers both are null.
// 0, or -1 for a null output or when the bytes behind an audio chunk cannot be read.
// At most 65,535 trailers are collected; further ones are dropped.
int LoadUserDataBlocks(FileIOInstance& file, const AviContext& context, uint32_t** index,
                       uint32_t* indexBytes, uint8_t** data, uint32_t* dataBytes);
