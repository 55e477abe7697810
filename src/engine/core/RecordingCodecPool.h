#pragma once

#include "MediaDecoderInstance.h"
#include "recorder/KVAVICodecInstance.h"

#include <array>
#include <memory>

// The four recording codecs of one source type of a channel player: the first
// three are the decoder ring that the player base plays from, the fourth (the
// info codec) opens any clip of the file list for its metadata without touching
// playback. Codec is KVAVICodec (files on the PC) or KVCardAVICodec (card clips).
template <typename Codec> class RecordingCodecPool {
public:
    static constexpr int kDecoderCount = 3;
    static constexpr int kCodecCount = kDecoderCount + 1;

    // Every codec is made with the same arguments.
    template <typename... Args> explicit RecordingCodecPool(Args... args) {
        for (int i = 0; i < kCodecCount; ++i) {
            m_codecs[static_cast<size_t>(i)] = std::make_unique<Codec>(args...);
        }
        for (int i = 0; i < kDecoderCount; ++i) {
            m_decoders[static_cast<size_t>(i)] = m_codecs[static_cast<size_t>(i)].get();
        }
    }

    // The ring for the player base, in ring order.
    MediaDecoderInstance* const* Decoders() const { return m_decoders.data(); }
    Codec& First() { return *m_codecs[0]; }
    Codec& InfoCodec() { return *m_codecs[kDecoderCount]; }

    // The metadata side of the ring codec that is `decoder`; null when it is not one of them.
    KVAVICodecInstance* MetadataOf(const MediaDecoderInstance* decoder) {
        for (int i = 0; i < kDecoderCount; ++i) {
            Codec* codec = m_codecs[static_cast<size_t>(i)].get();
            if (static_cast<const MediaDecoderInstance*>(codec) == decoder) {
                return codec;
            }
        }
        return nullptr;
    }
    bool IsInfoCodec(const KVAVICodecInstance* metadata) const {
        return static_cast<const KVAVICodecInstance*>(m_codecs[kDecoderCount].get()) == metadata;
    }

private:
    std::array<std::unique_ptr<Codec>, kCodecCount> m_codecs;
    std::array<MediaDecoderInstance*, kDecoderCount> m_decoders{};
};
