/*
 * Answers card jobs' questions about the play list, checking the entry index against the manager's
 * current list before using it. Paths and frame rates come straight from the list; GPS bytes come
 * through a channel player, which opens a codec for one read and closes it again.
 */
#include "PlayManagerJobList.h"

#include "core/MediaPlayCtrl.h"
#include "core/PlayCtrlManager.h"
#include "recorder/KVAVICodecInstance.h"

uint32_t PlayManagerJobList::EntryCount() const {
    return static_cast<uint32_t>(m_manager.GetEntryList().size());
}

bool PlayManagerJobList::GetClip(uint32_t entry, int channel, CardJobClip& clip) const {
    const std::vector<_channel_info>& entries = m_manager.GetEntryList();
    // The negative test comes before the cast, which would turn channel -1 into 4294967295.
    if (entry >= entries.size() || channel < 0 ||
        !entries[entry].HasChannel(static_cast<uint32_t>(channel))) {
        return false;
    }
    const KVFileInfo& file = entries[entry].file[channel];
    clip.path = file.path;
    clip.frameRate = file.FrameRate();
    return true;
}

bool PlayManagerJobList::ReadGpsRecords(uint32_t entry, std::vector<uint8_t>& records) {
    const std::vector<_channel_info>& entries = m_manager.GetEntryList();
    if (entry >= entries.size()) {
        return false;
    }
    const _channel_info& info = entries[entry];
    const uint32_t channel = info.FirstChannel();
    MediaPlayCtrl* player = m_players[channel];
    if (player == nullptr) {
        return false;
    }
    KVAVICodecInstance* codec = player->OpenInfoCodec(info.clipIndex[channel]);
    if (codec == nullptr) {
        return false;
    }
    uint32_t size = 0;
    // The codec's buffer goes back through FreeData once copied. A clip without GPS data leaves
    // `records` empty and still returns true.
    uint8_t* data = codec->GetGpsData(&size);
    records.clear();
    if (data != nullptr) {
        records.assign(data, data + size);
        codec->FreeData(data);
    }
    player->CloseInfoCodec(codec);
    return true;
}
