/*
 * Writes one export through the codec under a temporary name and renames it once everything has
 * succeeded. After Open the caller writes pictures and sound and fills the public recorder buffers
 * and headers, which Finish writes behind the movie data. m_open marks an unfinished file: while
 * it is set, Finish or Remove must still settle it, and the destructor removes what is left. The
 * object can be opened again afterwards.
 */
#include "ExportFile.h"

#include "DebugLog.h"
#include "FrameObjects.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// The file an export is written to until it is complete, in the target's folder so
// that the final rename stays on one file system.
std::string WritingPathOf(const std::string& path) {
    return path + ".part";
}

// Uses the error-code forms, which report failure without throwing, because the destructor gets
// here through Remove. What is not a regular file stays untouched.
void RemoveIfFile(const std::string& path) {
    std::error_code error;
    if (!path.empty() && std::filesystem::is_regular_file(path, error)) {
        std::filesystem::remove(path, error);
    }
}

} // namespace

ExportFile::ExportFile(const ExportFileFactory& factory) {
    if (factory) {
        m_file = factory();
    }
    // The codec gets a plain pointer to the file object, null when the factory is empty or
    // returned none.
    m_codec = std::make_unique<KVAVICodec>(m_file.get());
}

ExportFile::~ExportFile() {
    if (m_open) {
        Remove(); // never finished: not a usable export
    }
}

bool ExportFile::Open(const std::string& path, bool ownForm, const ExportStreams& streams) {
    if (m_open) {
        return false;
    }
    // An earlier export of the same name stays whole until this one is complete.
    const std::string writing = WritingPathOf(path);
    const AudioFormat audio{kAudioFormat16Mono, streams.audioRate};
    const int result =
        ownForm
            ? m_codec->OpenOwnForm(writing, streams.video, AVIEnc::MjpegCodec(), streams.frameRate, audio)
            : m_codec->AVIEnc::Open(writing, streams.video, AVIEnc::MjpegCodec(), streams.frameRate, audio);
    if (result != 0) {
        // The codec closes before the file object it writes through, and both before the partial
        // file is deleted. m_open is still false here, so Remove would do nothing.
        m_codec->AVIEnc::Close();
        if (m_file != nullptr) {
            m_file->Close();
        }
        RemoveIfFile(writing);
        return false;
    }
    m_path = path;
    m_writingPath = writing;
    m_streams = streams;
    m_open = true;
    // Clears the recorder data and counts of any earlier use, so callers must fill the public
    // buffers and headers after Open, not before.
    Reset();
    return true;
}

void ExportFile::Reset() {
    gps.clear();
    gsensor.clear();
    iq.clear();
    gsensorHeader = {};
    iqHeader = {};
    infoHeader = DefaultExportInfoHeader();
    m_framesInFile = 0;
    m_dataBytes = 0;
}

int ExportFile::WriteVideo(const uint8_t* data, uint32_t size) {
    VideoFrame frame{};
    frame.formatId = m_streams.video.formatId;
    frame.width = m_streams.video.width;
    frame.height = m_streams.video.height;
    frame.size = size;
    frame.capacity = size;
    frame.data = const_cast<uint8_t*>(data); // the writer only reads it
    if (!m_open || m_codec->WriteVideoFrame(frame) != 0) {
        return -1;
    }
    ++m_framesInFile;
    // Counts the 8-byte chunk header and the data padded to a multiple of 4: a 5-byte frame adds 8
    // + 8 = 16.
    m_dataBytes += 8 + ((uint64_t{size} + 3) & ~uint64_t{3});
    return 0;
}

int ExportFile::WriteDummyVideo() {
    if (!m_open || m_codec->WriteDummyVideo() != 0) {
        return -1;
    }
    // A repeat counts as a frame, which keeps later stamps and the final frame count right, but
    // adds nothing to m_dataBytes.
    ++m_framesInFile;
    return 0;
}

int ExportFile::WriteSound(const uint8_t* pcm, uint32_t size, const std::vector<uint8_t>& trailer) {
    if (!m_open) {
        return -1;
    }
    // The writer takes the trailer from the frame; the frame keeps its payload room.
    const size_t frameBytes = sizeof(AudioFrame) + size + kAudioUserDataRoom;
    // The buffer only grows and is reused from chunk to chunk. The PCM is placed behind room for
    // an AudioFrame, with kAudioUserDataRoom spare bytes after it.
    if (m_soundFrame.size() < frameBytes) {
        m_soundFrame.resize(frameBytes);
    }
    AudioFrame frame{};
    frame.formatId = kAudioFormat16Mono;
    frame.sampleRate = m_streams.audioRate;
    frame.size = size;
    frame.capacity = size;
    frame.data = m_soundFrame.data() + sizeof(AudioFrame);
    if (size > 0) {
        std::memcpy(frame.data, pcm, size);
    }
    if (!trailer.empty()) {
        frame.userData = const_cast<uint8_t*>(trailer.data()); // read only
        frame.userDataLength = static_cast<uint32_t>(trailer.size());
    }
    if (m_codec->WriteAudioFrame(frame) != 0) {
        return -1;
    }
    m_dataBytes += 8 + uint64_t{size} + trailer.size();
    return 0;
}

bool ExportFile::Finish() {
    if (!m_open) {
        return false;
    }
    // These two fields are known only now, once all clips are in, and must be set before the
    // headers are written below; values a caller put there are overwritten.
    infoHeader.frameCount = m_framesInFile;
    gsensorHeader.dataSize = static_cast<uint32_t>(gsensor.size());
    const auto* gsensorHead = reinterpret_cast<const uint8_t*>(&gsensorHeader);
    const auto* iqHead = reinterpret_cast<const uint8_t*>(&iqHeader);
    bool complete = m_codec->FinishSegment() == 0;
    // Each step runs only if those before it succeeded, so after the first failure the remaining
    // chunks are skipped.
    complete = complete && m_codec->WriteGpsChunk(gps.data(), static_cast<uint32_t>(gps.size())) == 0;
    complete = complete && m_codec->WriteGSensorChunks(gsensor.data(), static_cast<uint32_t>(gsensor.size()),
                                                       gsensorHead) == 0;
    complete = complete && m_codec->WriteIqChunks(iq.data(), static_cast<uint32_t>(iq.size()), iqHead) == 0;
    complete = complete && m_codec->WriteInfoChunk(infoHeader) == 0;
    // Close stands on the left of && so that it runs even after a failure; the file must be closed
    // before it is renamed or removed.
    complete = m_codec->AVIEnc::Close() == 0 && complete;
    if (m_file != nullptr) {
        m_file->Close();
    }
    std::error_code error;
    // A factory's file object may write elsewhere and leave nothing at this path; then there is
    // nothing to rename and the export still counts as complete.
    if (complete && std::filesystem::exists(m_writingPath, error)) {
        std::filesystem::rename(m_writingPath, m_path, error);
        complete = !error;
    }
    if (!complete) {
        DebugPrint("ExportFile::Finish - %s could not be completed, removed \n", m_path.c_str());
        Remove();
        return false;
    }
    // Cleared so that the destructor leaves the finished file alone. m_path is kept, so Path()
    // still names it.
    m_open = false;
    Reset();
    return true;
}

void ExportFile::Remove() {
    if (!m_open) {
        return;
    }
    m_codec->AVIEnc::Close();
    if (m_file != nullptr) {
        m_file->Close();
    }
    RemoveIfFile(m_writingPath);
    m_open = false;
    Reset();
}

ClipInfoHeader DefaultExportInfoHeader() {
    ClipInfoHeader header{};
    std::memcpy(header.magic, "0400", sizeof header.magic);
    return header;
}
