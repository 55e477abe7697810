/*
 * Moves frames from a pusher to a popper: WriteFrame puts the bytes into the block, Push queues
 * the descriptor that points at them and Pop takes it out. Begin or GetStart must come first,
 * since Push refuses frames while the buffer is stopped. Audio pops publish their remaining queue
 * length in a shared counter, from which the video buffers decide when a pusher waits or is
 * released. Waits happen with m_lock free because Pop needs that lock before it can set the event.
 */
#include "core/CBuffer2.h"

#include "DebugLog.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

// Shared by the buffers of both channels: the video pushers pace themselves by
// the audio queue, and the slow-speed repetition counts across audio pops.
std::atomic<int32_t> g_audioPopCount{0};

// Has its own lock because a buffer's m_lock covers only that buffer. countdown is the number of
// pops left for the front chunk; advance says that the next pop begins a new one.
struct AudioRepeatState {
    std::mutex lock;
    int32_t countdown = 0;
    bool advance = true;
};
AudioRepeatState g_audioRepeat;

constexpr size_t kAudioQueueLimit = 120;
constexpr size_t kAudioPushWaitCount = 15;
constexpr size_t kAudioPopReleaseCount = 10;
constexpr int32_t kVideoWaitMinAudioCount = 16;
constexpr int32_t kVideoReleaseAudioCount = 5;

// Slow speed codes 6..9 (1/2 to 1/5) repeat each sound chunk 2..5 times.
int32_t RepeatsForSpeedCode(int32_t code) {
    return code >= 6 && code <= 9 ? code - 4 : 1;
}

int32_t CountOf(const std::deque<_frame_t>& queue) {
    return static_cast<int32_t>(queue.size());
}

} // namespace

int32_t LastAudioPopCount() {
    return g_audioPopCount.load();
}

bool CBuffer2::Init(uint32_t blockSize, int32_t maxFrameSize, bool sync) {
    std::lock_guard lock(m_lock);
    // The old block goes before the new one is requested, so the two never take up memory
    // together, and frame pointers from before this call are invalid afterwards. A failed
    // allocation leaves the size at 0.
    m_block.reset();
    m_blockSize = 0;
    m_writeOffset = 0;
    // Default-initialised: every frame starts below the wrap offset, so the pages
    // well behind it are never touched.
    m_block.reset(new (std::nothrow) uint8_t[blockSize]);
    if (m_block != nullptr) {
        m_blockSize = blockSize;
    }
    m_evn_sync.Reset();
    m_position[0] = kNotStarted;
    m_position[1] = kNotStarted;
    m_sync = sync;
    m_maxFrameSize = maxFrameSize;
    m_queue.clear();
    return m_block != nullptr;
}

void CBuffer2::Reset() {
    bool release = false;
    {
        std::lock_guard lock(m_lock);
        m_position[0] = kNotStarted;
        m_position[1] = kNotStarted;
        m_queue.clear();
        release = m_sync;
    }
    if (release) {
        m_evn_sync.Set();
    }
}

bool CBuffer2::IsSync() const {
    std::lock_guard lock(m_lock);
    return m_sync;
}

size_t CBuffer2::GetCount() const {
    std::lock_guard lock(m_lock);
    return m_queue.size();
}

int32_t CBuffer2::GetMaxFrameSize() const {
    std::lock_guard lock(m_lock);
    return m_maxFrameSize;
}

// The caller must hold m_lock, which is not recursive, so this must not lock it again. Setting the
// second word to 0 is what lets Push accept frames.
bool CBuffer2::StartLocked(_frame_t& out) {
    m_position[0] = 0;
    m_position[1] = 0;
    m_writeOffset = 0;
    out.data = m_block.get();
    out.fsize = 0;
    out.ftype = 0;
    out.time = 0;
    return m_block != nullptr;
}

bool CBuffer2::Begin(_frame_t& out) {
    std::lock_guard lock(m_lock);
    m_queue.clear();
    return StartLocked(out);
}

bool CBuffer2::GetStart(_frame_t& out) {
    std::lock_guard lock(m_lock);
    return StartLocked(out);
}

bool CBuffer2::IsStarted() const {
    std::lock_guard lock(m_lock);
    return m_position[1] != kNotStarted;
}

void CBuffer2::Clear() {
    {
        std::lock_guard lock(m_lock);
        m_queue.clear();
    }
    m_evn_sync.Set();
}

uint8_t* CBuffer2::GetBlock() const {
    std::lock_guard lock(m_lock);
    return m_block.get();
}

uint32_t CBuffer2::GetBlockSize() const {
    std::lock_guard lock(m_lock);
    return m_blockSize;
}

uint32_t CBuffer2::GetWriteOffset() const {
    std::lock_guard lock(m_lock);
    return m_writeOffset;
}

bool CBuffer2::WriteFrame(const void* bytes, uint32_t size, _frame_t& frame) {
    std::lock_guard lock(m_lock);
    if (m_block == nullptr || size > m_blockSize || (bytes == nullptr && size > 0)) {
        DebugPrint("CBuffer2::WriteFrame refused a frame of %u bytes for a block of %u bytes\n", size,
                   m_blockSize);
        frame.data = nullptr;
        frame.fsize = 0;
        return false;
    }
    // Written as a subtraction so that a large size cannot overflow a sum. The write offset never
    // exceeds the block size, so the difference cannot wrap below zero.
    if (size > m_blockSize - m_writeOffset) {
        m_writeOffset = 0;
    }
    uint8_t* target = m_block.get() + m_writeOffset;
    if (size > 0) {
        std::memcpy(target, bytes, size);
    }
    frame.data = target;
    frame.fsize = size;
    m_writeOffset += size;
    // With the video sizes, a 100,000-byte frame at offset 786,000 still fits the block and is
    // stored there; the offset becomes 886,000, past 786,432, and returns to 0.
    if (m_writeOffset >= m_wrapOffset) {
        m_writeOffset = 0;
    }
    return true;
}

void CVBuffer2::SetMaxFrameCount(int32_t count) {
    std::lock_guard lock(m_lock);
    m_maxFrameCount = count;
}

int32_t CVBuffer2::GetMaxFrameCount() const {
    std::lock_guard lock(m_lock);
    return m_maxFrameCount;
}

bool CVBuffer2::Push(_frame_t& frame) {
    bool wait = false;
    {
        std::lock_guard lock(m_lock);
        if (m_position[1] == kNotStarted) {
            return false;
        }
        if (frame.ftype != kQueuedVideoFrameTypeA && frame.ftype != kQueuedVideoFrameTypeB) {
            return true;
        }
        m_queue.push_back(frame);
        // The new frame is already queued, so it goes too: at the default of 3600, the 3601st
        // frame leaves the queue empty.
        if (CountOf(m_queue) > m_maxFrameCount) {
            m_queue.clear();
        }
        const int32_t audioCount = g_audioPopCount.load();
        // The allowed lead grows with the audio queue: at an audio count of 16, the pusher waits
        // once more than (16 + 2) * 30 = 540 frames are queued. Below 16 it does not wait.
        wait = m_sync && audioCount >= kVideoWaitMinAudioCount && CountOf(m_queue) > (audioCount + 2) * 30;
    }
    if (wait) {
        DebugPrint("VideoBuffer:WaitForSingleObject(m_evn_sync, INFINITE)\n");
        m_evn_sync.Wait();
    }
    return true;
}

bool CVBuffer2::Pop(_frame_t& out) {
    bool release = false;
    bool taken = false;
    {
        std::lock_guard lock(m_lock);
        if (m_queue.empty()) {
            out.data = nullptr;
            out.ftype = 0;
            m_position[0] = m_position[1];
        } else {
            out = m_queue.front();
            m_queue.pop_front();
            taken = out.data != nullptr;
        }
        release = m_sync && g_audioPopCount.load() < kVideoReleaseAudioCount;
    }
    if (release) {
        m_evn_sync.Set();
    }
    return taken;
}

bool CABuffer2::Push(_frame_t& frame) {
    bool wait = false;
    {
        std::lock_guard lock(m_lock);
        if (m_position[1] == kNotStarted) {
            return false;
        }
        // At the limit the incoming frame is dropped along with the queued ones, yet the result is
        // still true; only the fsize left as it was tells the caller.
        if (m_queue.size() >= kAudioQueueLimit) {
            DebugPrint("clear audio buffer: %d\n", CountOf(m_queue));
            m_queue.clear();
        } else {
            m_queue.push_back(frame);
            frame.fsize = 0;
        }
        wait = m_sync && m_queue.size() >= kAudioPushWaitCount;
    }
    if (wait) {
        DebugPrint("CABuffer2:WaitForSingleObject(m_evn_sync, INFINITE)\n");
        m_evn_sync.Wait();
    }
    return true;
}

bool CABuffer2::Pop(_frame_t& out) {
    bool release = false;
    bool taken = false;
    bool sync = false;
    {
        std::lock_guard lock(m_lock);
        if (m_queue.empty()) {
            out.data = nullptr;
            out.fsize = 0;
            out.ftype = 0;
            m_position[0] = m_position[1];
        } else {
            std::lock_guard repeatLock(g_audioRepeat.lock);
            if (g_audioRepeat.advance) {
                // Must come before out is overwritten below, so that the caller's speed counts and
                // not the queued frame's. Code 7 gives 7 - 4 = 3: two pops return the front chunk
                // and leave it queued, and the third removes it and sets advance again.
                g_audioRepeat.countdown = RepeatsForSpeedCode(out.speed);
                g_audioRepeat.advance = false;
            }
            out = m_queue.front();
            if (--g_audioRepeat.countdown <= 0) {
                m_queue.pop_front();
                g_audioRepeat.advance = true;
            }
            m_position[0] = 1;
            taken = out.data != nullptr;
        }
        g_audioPopCount.store(CountOf(m_queue));
        sync = m_sync;
        release = m_sync && m_queue.size() <= kAudioPopReleaseCount;
        // Set under the lock: a release that lands after the pusher has refilled
        // the queue would let it run one chunk past its limit.
        if (release) {
            m_evn_sync.Set();
        }
    }
    if (release) {
        DebugPrint("CABuffer2::SetEvent = %d\n", sync ? 1 : 0);
    }
    return taken;
}
