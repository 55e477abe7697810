#pragma once

#include "core/FrameDescriptor.h"
#include "core/SyncEvent.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

// A channel's frame buffer: one block of memory that the channel player copies
// frame bytes into (a byte ring that never splits a frame), and a queue of frame
// descriptors with an event for a producer/consumer hand-off with back-pressure.
// Every operation on the queue, the started marker, the block pointer and the
// write position runs under the buffer's lock; waits happen outside it.
class CBuffer2 {
public:
    virtual ~CBuffer2() = default;
    CBuffer2(const CBuffer2&) = delete;
    CBuffer2& operator=(const CBuffer2&) = delete;

    // Replaces the block by a new one of blockSize bytes, stops the buffer,
    // empties the queue and resets the event. False when the block cannot be made.
    bool Init(uint32_t blockSize, int32_t maxFrameSize, bool sync);
    // Stops the buffer and empties the queue; with sync on, releases a waiting pusher.
    void Reset();
    bool IsSync() const;
    size_t GetCount() const;
    // Stored and reported only; WriteFrame bounds frames by the block itself.
    int32_t GetMaxFrameSize() const;

    // Starts the buffer, empties the queue and points `out` at the block's start,
    // where the next WriteFrame goes. False without a block (the buffer still starts).
    bool Begin(_frame_t& out);
    // As Begin, but keeps the queue.
    bool GetStart(_frame_t& out);
    bool IsStarted() const;

    // Queues a copy of the descriptor; false when the buffer is not started. May
    // block on the event when the queue is long (see the derived classes).
    virtual bool Push(_frame_t& frame) = 0;
    // Takes the front descriptor; true when one with a data pointer was taken.
    virtual bool Pop(_frame_t& out) = 0;
    // Empties the queue and releases a waiting pusher, whatever the sync flag.
    void Clear();

    uint8_t* GetBlock() const;
    uint32_t GetBlockSize() const;

    // Copies a frame's bytes to the write position and points `frame` (data and
    // fsize) at them. A frame that does not fit behind the write position starts
    // at the block's start; once the write position reaches the wrap offset the
    // next frame starts there too. A frame larger than the whole block, or any
    // frame without a block, is refused: false, and `frame` describes no frame.
    bool WriteFrame(const void* bytes, uint32_t size, _frame_t& frame);
    uint32_t GetWriteOffset() const;

protected:
    explicit CBuffer2(uint32_t wrapOffset) : m_wrapOffset(wrapOffset) {}

    bool StartLocked(_frame_t& out);
    // The started marker: both words -1 while stopped, 0 once started. An empty
    // pop copies the second into the first; an audio pop sets the first to 1.
    static constexpr int32_t kNotStarted = -1;

    mutable std::mutex m_lock;
    std::deque<_frame_t> m_queue;
    SyncEvent m_evn_sync{SyncEvent::Mode::AutoReset};
    bool m_sync = false;
    int32_t m_position[2] = {kNotStarted, kNotStarted};

private:
    const uint32_t m_wrapOffset;
    std::unique_ptr<uint8_t[]> m_block;
    uint32_t m_blockSize = 0;
    uint32_t m_writeOffset = 0;
    int32_t m_maxFrameSize = 0;
};

// Video buffer of a channel.
class CVBuffer2 : public CBuffer2 {
public:
    static constexpr uint32_t kBlockSize = 3'145'728;
    static constexpr int32_t kMaxFrameSize = 262'144;
    // The write position goes back to the block's start here, leaving the rest
    // of the block for the frame that crosses it.
    static constexpr uint32_t kWrapOffset = 786'432;
    static constexpr int32_t kDefaultMaxFrameCount = 3600;

    CVBuffer2() : CBuffer2(kWrapOffset) {}

    // Only card frame types (16, 32) are queued; others are accepted and dropped.
    // The queue is emptied when it grows past the frame capacity. With sync on,
    // the pusher waits on the event while the queue is far ahead of the audio.
    bool Push(_frame_t& frame) override;
    // An empty queue gives data null and ftype 0. Releases a waiting pusher
    // (with sync on) while the audio queue last seen is nearly empty.
    bool Pop(_frame_t& out) override;

    void SetMaxFrameCount(int32_t count);
    int32_t GetMaxFrameCount() const;

private:
    int32_t m_maxFrameCount = kDefaultMaxFrameCount;
};

// Audio buffer of a channel.
class CABuffer2 : public CBuffer2 {
public:
    static constexpr uint32_t kBlockSize = 441'000;
    static constexpr int32_t kMaxFrameSize = 262'144;
    static constexpr uint32_t kWrapOffset = 352'800;

    CABuffer2() : CBuffer2(kWrapOffset) {}

    // A queue of 120 or more is emptied instead of taking the frame; otherwise a
    // copy is queued and the caller's fsize set to 0. With sync on, the pusher
    // then waits on the event while 15 or more are queued.
    bool Push(_frame_t& frame) override;
    // At the slow speed codes 6-9 (taken from out.speed when a new chunk begins)
    // each chunk is returned 2-5 times before the next; otherwise once. With sync
    // on, releases a waiting pusher once 10 or fewer are left.
    bool Pop(_frame_t& out) override;
};

// The audio queue length that the last audio pop left, shared by all buffers;
// the video buffers' back-pressure follows it.
int32_t LastAudioPopCount();
