#pragma once

#include <atomic>
#include <cstdint>

class CKVPLAYDlg;

// The application object: the interface language, which the engine reads, and
// the running main window, through which the tool windows reach it.
class CKVPLAYApp {
public:
    static constexpr uint16_t kEnglish = 1033;
    static constexpr uint16_t kJapanese = 1041;

    // Written by the user-interface thread, read by every engine thread.
    std::atomic<uint16_t> m_wLangId{kEnglish};
    // Set on the user-interface thread while the main window exists.
    CKVPLAYDlg* m_pMainDlg = nullptr;
};

// The program's one application object.
CKVPLAYApp& TheApp();
