// The card speed test: it reads data close to the card's end and writes it back where it was.
#include "CDiskSystem.h"
#include "DebugLog.h"

#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

constexpr size_t kBlock = 0x10000;
constexpr uint64_t kTestAreaSectors = 0x40000; // the last 128 MiB
constexpr uint64_t kSecondRegion = 0x2800000;  // 40 MiB further on
constexpr int kReadSteps = 10;
constexpr int kWriteSteps = 1000;

// Memory from std::aligned_alloc must go back through std::free, not delete.
struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};
using AlignedBuffer = std::unique_ptr<uint8_t, FreeDeleter>;

// Aligned for transfers that bypass the page cache.
AlignedBuffer AllocateAligned(size_t n) {
    // std::aligned_alloc wants a size that is a multiple of the alignment; 0x10000 and 4096 both
    // are.
    return AlignedBuffer(static_cast<uint8_t*>(std::aligned_alloc(4096, n)));
}

// The steady clock keeps the figures independent of changes to the system time.
int64_t MicrosecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

int CDiskSystem::SpeedTest(const std::string& drive, CardProgressFn progress, void* context) {
    m_speedTestRunning = 1;
    const auto report = [&](int percent) {
        if (progress != nullptr) {
            progress(context, percent);
        }
    };
    // A stop counts as success: progress goes back to 0, the result is kCardOk, and m_speedFigures
    // keeps the values of the last finished test.
    const auto stopped = [&] {
        report(0);
        m_speedTestRunning = 0;
        CloseCard();
        return kCardOk;
    };
    const auto failed = [&](const char* what) {
        m_speedTestRunning = 0;
        Fail(what);
        return kCardFailed;
    };

    uint64_t sectors = 0;
    int error = kCardFailed;
    if (!QueryDrive(drive, sectors, true, error) || !OpenCard(drive, CardAccess::ReadWriteUncached)) {
        m_speedTestRunning = 0;
        return kCardFailed;
    }
    AlignedBuffer first = AllocateAligned(kBlock);
    AlignedBuffer second = AllocateAligned(kBlock);
    AlignedBuffer sector = AllocateAligned(4096);
    if (!first || !second || !sector) {
        return failed("Out of memory for the speed test.");
    }
    // Cannot wrap below zero, because the size check has already refused cards of 2 GiB or less.
    // The position runs on from the reads into the writes: 10 + 1000 blocks of 64 KiB plus the 40
    // MiB distance end 103.125 MiB into the 128 MiB area.
    uint64_t position = (sectors - kTestAreaSectors) * 512;

    const auto readStart = std::chrono::steady_clock::now();
    for (int i = 0; i < kReadSteps; ++i, position += kBlock) {
        if (!m_device->ReadAt(position, first.get(), kBlock)) {
            return failed("Reading the card failed.");
        }
    }
    const int64_t readMicroseconds = MicrosecondsSince(readStart);

    const auto writeStart = std::chrono::steady_clock::now();
    if (m_speedTestRunning == 0) {
        return stopped();
    }
    for (int i = 0; i < kWriteSteps; ++i, position += kBlock) {
        // Checked once per step, so after a stop request at most the two blocks of the current
        // step are still rewritten.
        if (m_speedTestRunning == 0) {
            return stopped();
        }
        // Each block is written back exactly as read, so the card keeps its contents.
        for (uint64_t at : {position, position + kSecondRegion}) {
            if (!m_device->ReadAt(at, second.get(), kBlock) || !m_device->WriteAt(at, second.get(), kBlock)) {
                return failed("Rewriting the card failed.");
            }
        }
        // Step 0 reports 1 and step 999 reports 100.
        report(i / 10 + 1);
    }
    // These two are absolute positions from the card's start, not offsets into the test area, and
    // only one sector is rewritten at each.
    for (uint64_t at : {uint64_t{0}, kSecondRegion}) {
        if (!m_device->ReadAt(at, sector.get(), 512) || !m_device->WriteAt(at, sector.get(), 512)) {
            return failed("Rewriting the card failed.");
        }
    }
    if (!m_device->Flush()) {
        return failed("The card reported a write error.");
    }
    const int64_t writeMicroseconds = MicrosecondsSince(writeStart);

    // The figures rest on 655,360 bytes for the read phase and 131,072,000 for the write phase.
    // The write time also spans the reads that precede each write, the progress calls and the
    // flush.
    m_speedFigures = ComputeSpeedTestFigures(kReadSteps * kBlock, readMicroseconds,
                                             2ull * kWriteSteps * kBlock, writeMicroseconds);
    const std::string text = FormatSpeedTestMessage(m_speedFigures);
    if (m_showMessage) {
        m_showMessage(text);
    } else {
        DebugPrint("%s\n", text.c_str());
    }
    m_speedTestRunning = 0;
    CloseCard();
    return kCardOk;
}
