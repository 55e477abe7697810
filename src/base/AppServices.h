#pragma once

#include <atomic>
#include <cstdint>

// What the engine reads of the application object: the interface language.
class CKVPLAYApp {
public:
    static constexpr uint16_t kEnglish = 1033;
    static constexpr uint16_t kJapanese = 1041;

    // Written by the user-interface thread, read by every engine thread.
    std::atomic<uint16_t> m_wLangId{kEnglish};
};

// The program's one application object.
CKVPLAYApp& TheApp();
