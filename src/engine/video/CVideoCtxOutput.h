/*
 * Hands the channel player's output calls straight on to one CVideoCtx. The context is held by
 * reference and not owned, so it must outlive this object.
 */
#pragma once

#include "video/CVideoCtx.h"
#include "video/ChannelVideoOutput.h"

// A channel's CVideoCtx as the channel player's video output.
class CVideoCtxOutput : public ChannelVideoOutput {
public:
    explicit CVideoCtxOutput(CVideoCtx& context) : m_context(context) {}

    void RenderFrame(const _frame_t& frame) override { m_context.RenderFrame(&frame); }
    void ForgetLastFrame() override { m_context.ForgetLastFrame(); }
    void ClearSurface() override { m_context.ClearOutput(); }

private:
    CVideoCtx& m_context;
};
