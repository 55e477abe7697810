#pragma once

#include "core/FrameDescriptor.h"

// What a channel player needs of its channel's video output.
class ChannelVideoOutput {
public:
    virtual ~ChannelVideoOutput() = default;
    // Shows the frame. The descriptor's bytes lie in the channel's video buffer and
    // stay there only until the player comes round to that place again.
    virtual void RenderFrame(const _frame_t& frame) = 0;
    // A clip was opened or closed: a repaint shows nothing old.
    virtual void ForgetLastFrame() = 0;
    // There is no picture for what was asked: the view goes blank.
    virtual void ClearSurface() = 0;
};
