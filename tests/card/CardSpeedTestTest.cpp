/*
 * Checks the card speed test: its arithmetic and message, its progress reports, and above all that
 * the card's contents are the same afterwards. Cards in memory log transfers and opens, so
 * positions, counts and stopped or failing runs can be checked exactly, while a callback collects
 * the progress values and can ask for a stop midway. The last test repeats the check of the
 * contents on real image files by comparing digests of the affected ranges before and after a run.
 */
#include "CDiskSystem.h"
#include "CardImage.h"
#include "MemoryCardDevice.h"
#include "SpeedTestFigures.h"

#include <cmath>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <vector>

namespace {

struct SpeedRun {
    std::vector<int> progress;
    // Needed only when stopAt is set; Record does not touch it otherwise.
    CDiskSystem* tools = nullptr;
    int stopAt = -1; // clears the running byte once this many values came
};

void Record(void* context, int percent) {
    auto* run = static_cast<SpeedRun*>(context);
    run->progress.push_back(percent);
    // The callback runs inside SpeedTest, so the stop is requested in the middle of the run. The
    // default stopAt of -1 matches no size and lets the run finish.
    if (static_cast<int>(run->progress.size()) == run->stopAt) {
        run->tools->SetSpeedTestRunning(0);
    }
}

// Works in whole 64 KiB blocks, so bytes has to be a multiple of 0x10000 or the last block runs
// past the range.
void FillPattern(MemoryCard& memory, uint64_t from, uint64_t bytes) {
    std::vector<uint8_t> block(0x10000);
    for (uint64_t at = from; at < from + bytes; at += block.size()) {
        for (size_t i = 0; i < block.size(); ++i) {
            // Offset 7 gives 13 and offset 8 gives 104 / 7 = 14. The values repeat every 1792
            // bytes, which does not divide 64 KiB, so neighbouring blocks differ and one written
            // back a block too far does not go unnoticed.
            block[i] = static_cast<uint8_t>((at + i) * 13 / 7);
        }
        memory.Write(at, block.data(), block.size());
    }
}

} // namespace

TEST(SpeedTestFigures, BothInKiBPerSecondAndNeverDividedByZero) {
    // Times are in microseconds: 655360 bytes are 640 KiB, which in 0.25 s makes 2560 KiB/s, and
    // 0x7D00000 bytes are 128000 KiB, which in 10 s makes 12800.
    const SpeedTestFigures f = ComputeSpeedTestFigures(10 * 0x10000, 250000, 0x7D00000, 10000000);
    EXPECT_DOUBLE_EQ(f.readKiBPerSecond, 2560.0);
    EXPECT_DOUBLE_EQ(f.writeKiBPerSecond, 12800.0);
    // A duration of zero and a negative one must both still give finite figures.
    const SpeedTestFigures instant = ComputeSpeedTestFigures(10 * 0x10000, 0, 0x7D00000, -3);
    EXPECT_TRUE(std::isfinite(instant.readKiBPerSecond));
    EXPECT_TRUE(std::isfinite(instant.writeKiBPerSecond));
    EXPECT_EQ(FormatSpeedTestMessage(f), "Read speed :2560 kB/sec  Write speed :12800 kB/sec");
    // The message has no hyphen of its own, so finding one would mean a negative speed.
    EXPECT_EQ(FormatSpeedTestMessage(instant).find('-'), std::string::npos);
}

TEST(CardSpeedTest, RewritesTheLastPartOfTheCardInPlace) {
    MemoryCard memory(0x1000000ull * 512);
    // Data in the test area and in the sectors the test rewrites at its end.
    FillPattern(memory, 0x1F8000000, 0x8000000);
    FillPattern(memory, 0, 0x10000);
    FillPattern(memory, 0x2800000, 0x10000);
    const uint64_t before = memory.Fingerprint();
    // Starts the log afresh after the fills, so that entry 0 is the speed test's own first
    // transfer.
    memory.transfers.clear();

    CDiskSystem tools(memory.Opener());
    std::string shown;
    tools.SetMessageBox([&](const std::string& text) { shown = text; });
    SpeedRun run;
    EXPECT_EQ(tools.SpeedTest("card", Record, &run), 0);

    EXPECT_EQ(memory.Fingerprint(), before);
    ASSERT_EQ(run.progress.size(), 1000u);
    for (size_t i = 0; i < run.progress.size(); ++i) {
        // Ten reports for each percent: reports 0 to 9 say 1, reports 10 to 19 say 2, and report
        // 999 says 100.
        EXPECT_EQ(run.progress[i], static_cast<int>(i / 10 + 1)) << i;
    }
    ASSERT_GE(memory.transfers.size(), 2u);
    // The test area is the last 128 MiB of this 8 GiB card, from 0x1F8000000. The first transfer
    // lies 0xA0000, ten 64 KiB blocks, into it, and the second 0x2800000 further on.
    EXPECT_EQ(memory.transfers[0].position, 0x1F80A0000u);
    EXPECT_EQ(memory.transfers[1].position, 0x1FA8A0000u);
    EXPECT_EQ(memory.transfers.size(), 2002u);
    EXPECT_EQ(memory.opens.back().second, CardAccess::ReadWriteUncached);
    EXPECT_NE(shown.find("Read speed :"), std::string::npos);
    EXPECT_NE(shown.find("kB/sec  Write speed :"), std::string::npos);
}

TEST(CardSpeedTest, StoppingReportsZeroAndShowsNothing) {
    MemoryCard memory(0x400001ull * 512);
    CDiskSystem tools(memory.Opener());
    bool shown = false;
    tools.SetMessageBox([&](const std::string&) { shown = true; });
    SpeedRun run;
    run.tools = &tools;
    run.stopAt = 50;
    EXPECT_EQ(tools.SpeedTest("card", Record, &run), 0);
    // The 50th report clears the running byte, and the run then sends one closing 0 instead of
    // going on. A stopped run returns 0 just as a finished one does, so the return value does not
    // tell them apart.
    ASSERT_EQ(run.progress.size(), 51u);
    EXPECT_EQ(run.progress.back(), 0);
    EXPECT_FALSE(shown);
}

TEST(CardSpeedTest, FailuresReturnMinusOne) {
    MemoryCard memory(0x400001ull * 512);
    // Makes a write fail partway through the run. The null callback and context are the ones a
    // caller without progress display would pass.
    memory.failWriteNumber = 7;
    CDiskSystem tools(memory.Opener());
    bool shown = false;
    tools.SetMessageBox([&](const std::string&) { shown = true; });
    EXPECT_EQ(tools.SpeedTest("card", nullptr, nullptr), -1);
    EXPECT_FALSE(shown);

    MemoryCard small(0x400000ull * 512);
    CDiskSystem smallTools(small.Opener());
    EXPECT_EQ(smallTools.SpeedTest("card", nullptr, nullptr), -1);
}

namespace {

// Gives the MD5 as 16 raw bytes, meant for comparing and not for printing. Reading in steps of at
// most 1 MiB keeps a 128 MiB range out of memory.
std::string DigestRange(const std::filesystem::path& path, uint64_t offset, uint64_t length) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
    std::vector<uint8_t> buffer(1 << 20);
    for (uint64_t done = 0; done < length;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), length - done));
        if (::pread(fd, buffer.data(), n, static_cast<off_t>(offset + done)) != static_cast<ssize_t>(n)) {
            break;
        }
        EVP_DigestUpdate(ctx, buffer.data(), n);
        done += n;
    }
    unsigned char md[16];
    unsigned int mdLength = 0;
    EVP_DigestFinal_ex(ctx, md, &mdLength);
    EVP_MD_CTX_free(ctx);
    ::close(fd);
    return std::string(reinterpret_cast<char*>(md), mdLength);
}

} // namespace

// On a real image file, once through O_DIRECT and once the way a file system that
// refuses it (older tmpfs) is handled: synced writes, dropped pages.
TEST(CardSpeedTest, ImageFilesKeepEveryByte) {
    for (const bool useDirect : {true, false}) {
        ScratchFile image("tbk-speed");
        const std::filesystem::path& path = image.path();
        constexpr uint64_t kSectors = 0x400001;
        {
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0) << path;
            // Extends the file without writing data, so where sparse files are supported only the
            // pattern pieces take up space.
            ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kSectors * 512)), 0);
            std::vector<uint8_t> pattern(0x100000);
            for (size_t i = 0; i < pattern.size(); ++i) {
                pattern[i] = static_cast<uint8_t>(i * 31 + 7);
            }
            const uint64_t area = (kSectors - 0x40000) * 512;
            // The pieces mark the head of the card, the spot at 0x2800000, and the start, inside
            // and last MiB of the test area: area + 0x7F00000 + 0x100000 is the end of the image.
            for (uint64_t at : {uint64_t{0}, uint64_t{0x2800000}, area, area + 0x3000000, area + 0x7F00000}) {
                ASSERT_EQ(::pwrite(fd, pattern.data(), pattern.size(), static_cast<off_t>(at)),
                          static_cast<ssize_t>(pattern.size()));
            }
            ::close(fd);
        }
        // This is 0x3C0001 * 512 = 0x78000200, a multiple of 512 but not of 4096, so the O_DIRECT
        // round also covers an area with only sector alignment.
        const uint64_t area = (kSectors - 0x40000) * 512;
        const std::string tailBefore = DigestRange(path, area, 0x8000000);
        const std::string headBefore = DigestRange(path, 0, 0x2900000);

        CDiskSystem tools([useDirect](const std::string& p, CardAccess access) {
            // Only the uncached open is replaced, to force one of the two modes; other opens take
            // the normal path.
            if (access != CardAccess::ReadWriteUncached) {
                return OpenCardToolDevice(p, access);
            }
            CardOpenResult result;
            OpenUncachedCardDevice(p, useDirect, result.device);
            return result;
        });
        std::string shown;
        tools.SetMessageBox([&](const std::string& text) { shown = text; });
        EXPECT_EQ(tools.SpeedTest(path.string(), nullptr, nullptr), 0) << path << ": " << tools.LastError();
        EXPECT_FALSE(shown.empty());
        EXPECT_GT(tools.LastSpeedFigures().readKiBPerSecond, 0);
        EXPECT_EQ(DigestRange(path, area, 0x8000000), tailBefore) << path;
        EXPECT_EQ(DigestRange(path, 0, 0x2900000), headBefore) << path;
    }
}
