// The play list over a fuzzed recording file, and the export by time range of the
// same recording as a card clip into an AVI file.
#include "FuzzInput.h"
#include "MemoryFileIO.h"
#include "TimeRangeExport.h"
#include "core/PlayList.h"

#include <system_error>

namespace {

// The fuzzed recording as the only clip of a card.
class OneClipCard : public TimeRangeCard {
public:
    OneClipCard(const uint8_t* data, size_t size) : m_bytes(data, data + size) {}
    FileIOInstance* ClipFile(uint64_t) override {
        m_file = MemoryFileIO(m_bytes);
        return &m_file;
    }
    uint32_t ReadCardDataBlock(uint64_t, std::vector<uint8_t>& buffer, char, uint16_t) override {
        return static_cast<uint32_t>(buffer.size());
    }
    int32_t ReadGSensorHeader(uint64_t, uint8_t*) override { return 0; }

private:
    std::vector<uint8_t> m_bytes;
    MemoryFileIO m_file;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path recording = FuzzScratchPath("-F20240517.avi");
    static const std::filesystem::path exportPrefix = FuzzScratchPath("-export");
    if (!WriteFuzzFile(recording, data, size)) {
        return 0;
    }
    PlayList list;
    size_t clips = 0;
    ClipHandOff handOff{[] {}, [&clips](uint32_t, const KVFileInfo&) { ++clips; }};
    list.LoadFileList(PlayList::kSourceFiles, PlayList::ListGivenFiles({recording.string()}), handOff);
    const _channel_info* entry = nullptr;
    for (const uint8_t* head = list.GetFirstEntry(&entry); head != nullptr;
         head = list.GetNextEntry(&entry)) {
    }

    OneClipCard card(data, size);
    TimeRangeSetup setup;
    setup.pathPrefix = exportPrefix.string();
    setup.range.lengthSeconds = 1000;
    ExportTimeRange(setup, card, {{0, 10}, {0, 25}});
    std::error_code error;
    for (int n = 0; n < 4; ++n) {
        std::filesystem::remove(exportPrefix.string() + "-" + std::to_string(n) + ".avi", error);
    }
    return 0;
}
