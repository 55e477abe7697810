#pragma once

#include "core/FrameDescriptor.h"
#include "core/GpsValEntry.h"
#include "video/VideoSettings.h"

#include <QSize>
#include <cstdint>

class QPainter;

// A picture a video output has drawn and is about to present.
struct DrawnPicture {
    int channel = 0;                 // the channel whose settings it was drawn with
    const _frame_t* frame = nullptr; // the frame it shows, with its bytes
    int32_t width = 0;               // the decoded picture's full size
    int32_t height = 0;
    QSize scaled;                // the scaled picture on the surface
    int32_t snapshotRequest = 0; // the snapshot asked for with this picture, or 0
};

// What a video output tells the one that shows it, from the play thread that
// renders: the GPS state of each frame it is handed, and each picture it drew,
// whose painter still lets the owner take a snapshot and draw its own text.
class VideoOutputPort {
public:
    virtual ~VideoOutputPort() = default;
    // The settings an output starts with; later ones are handed to it.
    virtual VideoSettings CurrentVideoSettings() const = 0;
    // A frame brought a GPS sample (valid or not), or cleared the shown one.
    virtual void GpsShown(const _GpsValEntry& gps) = 0;
    virtual void GpsCleared() = 0;
    virtual void PictureDrawn(const DrawnPicture& picture, QPainter& painter) = 0;
};
