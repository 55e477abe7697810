#pragma once

#include "FieldFrameReencoder.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Re-encodes field pictures on worker threads, each with a re-encoder of its own,
// so that the decoding, caption, scaling and encoding of several pictures run at
// once. Pictures come back in the order they were queued, each as the single
// re-encoder would have made it. Driven by one thread.
class FieldReencodeWorkers {
public:
    struct Picture {
        FieldFrameReencoder::Result result = FieldFrameReencoder::Result::kFailed;
        std::vector<uint8_t> frame; // the encoded frame when kEncoded
    };

    // workers 0: DefaultWorkers().
    explicit FieldReencodeWorkers(unsigned workers = 0);
    ~FieldReencodeWorkers();
    FieldReencodeWorkers(const FieldReencodeWorkers&) = delete;
    FieldReencodeWorkers& operator=(const FieldReencodeWorkers&) = delete;

    // Sets every re-encoder up for fields of width x fieldHeight, each worker its
    // own at the same time, unless they are set up for that size already; drops
    // what is still queued. False when one of them could not be set up.
    bool Setup(uint32_t width, uint32_t fieldHeight);
    // One worker for each core the calling thread may run on (its affinity, not
    // the machine's count), at most eight.
    static unsigned DefaultWorkers();
    // Pictures worth queueing ahead to keep every worker busy.
    size_t Depth() const { return 2 * m_threads.size(); }
    void Queue(const uint8_t* jpeg, uint32_t size, std::string caption);
    // The oldest queued picture, once it is done; false when nothing is queued.
    bool Next(Picture& picture);
    size_t Queued() const;
    // Re-encodes one picture on the calling thread, past the queue.
    Picture ReencodeNow(const uint8_t* jpeg, uint32_t size, const std::string& caption);
    // Drops what is queued, waiting for the pictures in work.
    void Drop();

private:
    struct Job {
        std::vector<uint8_t> jpeg;
        std::string caption;
        bool done = false;
        Picture picture;
    };

    void Work(FieldFrameReencoder& reencoder);
    static Picture Run(FieldFrameReencoder& reencoder, const uint8_t* jpeg, uint32_t size,
                       const std::string& caption);
    void DropLocked(std::unique_lock<std::mutex>& lock);

    mutable std::mutex m_mutex;
    std::condition_variable m_queued;   // a job to take, or the end
    std::condition_variable m_finished; // a job done
    std::deque<std::unique_ptr<Job>> m_jobs;
    size_t m_taken = 0; // jobs at the front of m_jobs that workers have taken
    bool m_ending = false;
    // A set-up round: the size, the round's number and how the workers did.
    uint32_t m_width = 0;
    uint32_t m_fieldHeight = 0;
    unsigned m_setupRound = 0;
    size_t m_setUp = 0;
    bool m_setupFailed = false;
    bool m_ready = false; // the last round set every re-encoder up
    // One re-encoder per worker, and one for the calling thread.
    std::vector<std::unique_ptr<FieldFrameReencoder>> m_reencoders;
    std::vector<std::thread> m_threads;
};
