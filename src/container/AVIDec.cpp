#include "AVIDec.h"

#include "AviChunkRules.h"
#include "DebugLog.h"

#include <cerrno>

int AVIDec::Open(const std::string& path, bool parse) {
    if (m_file == nullptr) {
        return 1;
    }
    Close();
    return avi_open_read(path, parse) == 0 ? 0 : 1;
}

int AVIDec::avi_open_read(const std::string& path, bool parse) {
    auto context = std::make_unique<AviContext>();
    if (!m_file->Open(path, "rb")) {
        std::fprintf(stderr, "open %s: %s\n", path.c_str(), std::strerror(errno));
        return -1;
    }
    m_context = std::move(context);
    const int64_t size = m_file->Tell(SeekOrigin::End);
    m_context->fileSize = size > 0 ? static_cast<uint64_t>(size) : 0;

    RiffListHeader form{};
    if (!ReadAt(0, &form, sizeof(form)) || (form.id != kIdRiff && form.id != kIdKvff) ||
        (form.type != kTypeAvi && form.type != kTypeAvix)) {
        Close();
        return -1;
    }
    if (!parse) {
        return 0;
    }

    ParseChunk(0, m_context->fileSize, 0);
    if (m_context->mainHeader.totalFrames == 0 || m_context->index.empty()) {
        DebugPrint("AVIDec::avi_open_read - totoal frame == %u index count %u \n",
                   m_context->mainHeader.totalFrames, m_context->IndexCount());
    }
    if (m_context->movieLists.empty()) {
        DebugPrint("AVIDec::avi_open_read - no movi chunk");
        Close();
        return -1;
    }
    const uint64_t movieStart = m_context->FirstMovieStart();
    m_context->audioPosition = movieStart;
    m_context->videoPosition = movieStart;
    m_context->chunkPosition = movieStart;
    DeriveFormats();
    return 0;
}

void AVIDec::Close() {
    if (!m_context) {
        return;
    }
    m_context.reset();
    m_file->Close();
    m_userValue1 = 0;
    m_userValue2 = 0;
}

const VideoFormat* AVIDec::GetVideoFormat() const {
    return m_context ? &m_context->videoFormat : nullptr;
}

const AudioFormat* AVIDec::GetAudioFormat() const {
    return m_context && m_context->audioFormat.formatId > 0 ? &m_context->audioFormat : nullptr;
}

const WaveFormat* AVIDec::GetWaveFormat() const {
    return m_context ? &m_context->audioStreamFormat : nullptr;
}

bool AVIDec::ReadAt(uint64_t position, void* buffer, size_t size) {
    if (size == 0) {
        return true;
    }
    if (position > m_context->fileSize || size > m_context->fileSize - position) {
        return false;
    }
    if (m_file->Seek(static_cast<int64_t>(position), SeekOrigin::Begin) != static_cast<int64_t>(position)) {
        return false;
    }
    return m_file->Read(buffer, size) == static_cast<int64_t>(size);
}

int64_t AVIDec::GetFrameDuration() const {
    return m_context ? int64_t{m_context->mainHeader.microSecPerFrame} * 1000 : 0;
}

uint32_t AVIDec::GetFrameRate() const {
    if (!m_context || m_context->videoStreamHeader.scale == 0) {
        return 0;
    }
    return m_context->videoStreamHeader.rate / m_context->videoStreamHeader.scale;
}

uint32_t AVIDec::GetFrameCount() const {
    return m_context ? m_context->mainHeader.totalFrames : 0;
}

int64_t AVIDec::GetPosition() const {
    return m_context ? avi_read::FrameTime(m_context->videoFramesRead, m_context->mainHeader.microSecPerFrame,
                                           1000, 1)
                     : 0;
}

uint32_t AVIDec::GetCurrentFrame() const {
    return m_context ? static_cast<uint32_t>(m_context->videoFramesRead) : 0;
}

uint32_t AVIDec::SetUserParams(uint32_t value1, uint32_t value2) {
    m_userValue1 = value1;
    m_userValue2 = value2;
    return value1;
}
