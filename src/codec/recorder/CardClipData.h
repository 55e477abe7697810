#pragma once

#include "FileIOInstance.h"
#include "RecorderRecords.h"

#include <cstdint>

// The recorder's data of a 128 MiB card clip, read through a file object that
// presents one recording of the clip: the three fixed-offset data blocks near the
// end of the clip and the clip information at fixed header offsets. A clip can
// hold a second recording further in; `recordingOffset` is where the file
// object's position 0 lies inside the clip. Header offsets count from the
// recording's start, the blocks from the clip's start.

// Kind of a data block: 'g' GPS, 'r' acceleration, 'q' image data.
enum CardDataKind : char { kCardGps = 'g', kCardGSensor = 'r', kCardIq = 'q' };

// Appends the records of one data block to *buffer (a new[] block that the caller
// frees with delete[]): a new buffer when appendOffset is 0, else *buffer grown to
// appendOffset + the block's data size. With a non-zero shift every record's frame
// stamp is moved by it (image data: up to the first record after the first whose
// stamp is 0). Returns appendOffset + the data size, or appendOffset unchanged when
// the block is missing, empty, damaged or cannot be read.
uint32_t ReadCardDataBlock(FileIOInstance& file, int64_t recordingOffset, uint8_t** buffer,
                           uint32_t appendOffset, char kind, int16_t stampShift);

// Zeroes the 7-byte GSensorHeader and reads the recording's G-sensor X, Y, Z bytes
// into bytes 4 to 6 (the size bytes stay 0). 0, or -1 when the read failed.
int ReadCardGSensorHeader(FileIOInstance& file, uint8_t* header);
// Zeroes the 12-byte IqHeader and reads the head of the image-data block into it.
int ReadCardIqHeader(FileIOInstance& file, int64_t recordingOffset, uint8_t* header);
// Copies the recording's 136-byte ClipInfoBlock; -1 when there is no buffer or the read fails, else 0.
int ReadCardClipInfoBlock(FileIOInstance& file, uint8_t* block);
// The ClipInfoHeader built from the recording's fixed header offsets; false when
// a read failed. Entry index and lock byte stay 0 for the card's file table.
bool BuildCardClipInfoHeader(FileIOInstance& file, ClipInfoHeader& header);
