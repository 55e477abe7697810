#pragma once

#include "ExportFileFactory.h"
#include "MediaFormats.h"
#include "RecorderRecords.h"
#include "recorder/KVAVICodec.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The streams of one export file.
struct ExportStreams {
    VideoFormat video{};    // MJPEG at the size the stream header states
    uint32_t frameRate = 0; // frames per second
    uint32_t audioRate = 0; // samples per second of the 16-bit mono PCM
};

// One output file of an export: the container writer and the recorder data it
// collects from its clips, written behind the movie data when it is finished.
// The file is written beside its target and takes the target's name only when it
// is finished whole (index, recorder chunks, final header); otherwise it is
// removed. A half-written export never stays behind looking complete, and a
// failed one leaves an earlier export of the same name as it was.
class ExportFile {
public:
    explicit ExportFile(const ExportFileFactory& factory);
    ~ExportFile();
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    // ownForm: "KVFF" (the program's own container) in place of "RIFF".
    bool Open(const std::string& path, bool ownForm, const ExportStreams& streams);
    bool IsOpen() const { return m_open; }
    const std::string& Path() const { return m_path; }
    const ExportStreams& Streams() const { return m_streams; }

    // 0, or -1 when the write failed.
    int WriteVideo(const uint8_t* data, uint32_t size);
    // Repeats the last frame in place of a repeated or unreadable one; -1, with
    // nothing counted, before the first frame.
    int WriteDummyVideo();
    int WriteSound(const uint8_t* pcm, uint32_t size, const std::vector<uint8_t>& trailer);

    // Frames written so far, including repeats: the shift of the next clip's stamps.
    uint32_t FramesInFile() const { return m_framesInFile; }
    // Bytes of movie data written so far.
    uint64_t DataBytes() const { return m_dataBytes; }

    // The recorder data of the file's clips, stamps already shifted.
    std::vector<uint8_t> gps;
    std::vector<uint8_t> gsensor;
    std::vector<uint8_t> iq;
    GSensorHeader gsensorHeader{};
    IqHeader iqHeader{};
    // From the first clip; its frame count is set when the file is finished.
    ClipInfoHeader infoHeader{};

    // Index, recorder chunks and final header; on any failure the file is
    // removed. True when the file is complete.
    bool Finish();
    // Closes the file and removes what was written of it (a file object of the
    // factory that writes elsewhere leaves nothing to remove).
    void Remove();

private:
    void Reset();

    std::unique_ptr<FileIOInstance> m_file; // before the codec: it must outlive it
    std::unique_ptr<KVAVICodec> m_codec;
    std::string m_path;
    std::string m_writingPath; // where the file is written until it is finished
    ExportStreams m_streams;
    bool m_open = false;
    uint32_t m_framesInFile = 0;
    uint64_t m_dataBytes = 0;
    std::vector<uint8_t> m_soundFrame; // an AudioFrame with its payload room
};

// Default clip information of a file whose first clip has none: "0400", then zeros.
ClipInfoHeader DefaultExportInfoHeader();
