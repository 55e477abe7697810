#include "FieldReencodeWorkers.h"

#include <algorithm>
#include <sched.h>

unsigned FieldReencodeWorkers::DefaultWorkers() {
    constexpr unsigned kMostWorkers = 8;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    unsigned cores = 0;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        cores = static_cast<unsigned>(CPU_COUNT(&allowed));
    }
    if (cores == 0) {
        cores = std::thread::hardware_concurrency();
    }
    return std::clamp(cores, 1u, kMostWorkers);
}

FieldReencodeWorkers::FieldReencodeWorkers(unsigned workers) {
    if (workers == 0) {
        workers = DefaultWorkers();
    }
    for (unsigned i = 0; i <= workers; ++i) {
        m_reencoders.push_back(std::make_unique<FieldFrameReencoder>());
    }
    for (unsigned i = 0; i < workers; ++i) {
        m_threads.emplace_back([this, i] { Work(*m_reencoders[i]); });
    }
}

FieldReencodeWorkers::~FieldReencodeWorkers() {
    {
        std::unique_lock lock(m_mutex);
        DropLocked(lock);
        m_ending = true;
    }
    m_queued.notify_all();
    for (std::thread& thread : m_threads) {
        thread.join();
    }
}

bool FieldReencodeWorkers::Setup(uint32_t width, uint32_t fieldHeight) {
    std::unique_lock lock(m_mutex);
    DropLocked(lock);
    if (m_ready && width == m_width && fieldHeight == m_fieldHeight) {
        return true;
    }
    m_width = width;
    m_fieldHeight = fieldHeight;
    ++m_setupRound;
    m_setUp = 0;
    m_setupFailed = false;
    lock.unlock();
    m_queued.notify_all();
    const bool mine = m_reencoders.back()->Setup(width, fieldHeight);
    lock.lock();
    m_finished.wait(lock, [this] { return m_setUp == m_threads.size(); });
    m_ready = mine && !m_setupFailed;
    return m_ready;
}

void FieldReencodeWorkers::Queue(const uint8_t* jpeg, uint32_t size, std::string caption) {
    auto job = std::make_unique<Job>();
    if (jpeg != nullptr) {
        job->jpeg.assign(jpeg, jpeg + size);
    }
    job->caption = std::move(caption);
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_queued.notify_one();
}

bool FieldReencodeWorkers::Next(Picture& picture) {
    std::unique_lock lock(m_mutex);
    if (m_jobs.empty()) {
        return false;
    }
    m_finished.wait(lock, [this] { return m_jobs.front()->done; });
    picture = std::move(m_jobs.front()->picture);
    m_jobs.pop_front();
    --m_taken;
    return true;
}

size_t FieldReencodeWorkers::Queued() const {
    std::lock_guard lock(m_mutex);
    return m_jobs.size();
}

FieldReencodeWorkers::Picture FieldReencodeWorkers::ReencodeNow(const uint8_t* jpeg, uint32_t size,
                                                                const std::string& caption) {
    return Run(*m_reencoders.back(), jpeg, size, caption);
}

void FieldReencodeWorkers::Drop() {
    std::unique_lock lock(m_mutex);
    DropLocked(lock);
}

void FieldReencodeWorkers::DropLocked(std::unique_lock<std::mutex>& lock) {
    m_jobs.erase(m_jobs.begin() + static_cast<std::ptrdiff_t>(m_taken), m_jobs.end());
    m_finished.wait(lock, [this] {
        return std::all_of(m_jobs.begin(), m_jobs.end(),
                           [](const std::unique_ptr<Job>& job) { return job->done; });
    });
    m_jobs.clear();
    m_taken = 0;
}

void FieldReencodeWorkers::Work(FieldFrameReencoder& reencoder) {
    std::unique_lock lock(m_mutex);
    unsigned round = 0;
    for (;;) {
        m_queued.wait(lock, [&] { return m_ending || round != m_setupRound || m_taken < m_jobs.size(); });
        if (m_ending) {
            return;
        }
        if (round != m_setupRound) {
            round = m_setupRound;
            const uint32_t width = m_width;
            const uint32_t fieldHeight = m_fieldHeight;
            lock.unlock();
            const bool ready = reencoder.Setup(width, fieldHeight);
            lock.lock();
            m_setupFailed = m_setupFailed || !ready;
            ++m_setUp;
            m_finished.notify_all();
            continue;
        }
        Job& job = *m_jobs[m_taken++];
        lock.unlock();
        Picture picture =
            Run(reencoder, job.jpeg.data(), static_cast<uint32_t>(job.jpeg.size()), job.caption);
        lock.lock();
        job.picture = std::move(picture);
        job.done = true;
        m_finished.notify_all();
    }
}

FieldReencodeWorkers::Picture FieldReencodeWorkers::Run(FieldFrameReencoder& reencoder, const uint8_t* jpeg,
                                                        uint32_t size, const std::string& caption) {
    Picture picture;
    picture.result = reencoder.Reencode(jpeg, size, caption);
    if (picture.result == FieldFrameReencoder::Result::kEncoded) {
        picture.frame.assign(reencoder.Output(), reencoder.Output() + reencoder.OutputSize());
    }
    return picture;
}
