#pragma once

#include "CardStatus.h"
#include "CardToolDevice.h"
#include "Fat32Volume.h"
#include "SpeedTestFigures.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Progress callback of the card tools, given (context, percent) on the tool's own
// thread; it may not call the card tools again from there.
using CardProgressFn = void (*)(void* context, int percent);

// Shows a text to the user (the speed-test result); the application installs one
// that runs a message box on the GUI thread.
using CardMessageFn = std::function<void(const std::string& text)>;

// The card tools: format into the recorder's layout, PC-format restore, firmware
// upload, settings sector, password and speed test. Each tool opens the card (a block
// device or an image file) itself and closes it before it returns; one tool at a
// time. Failures are results; LastError() holds a text for the user.
class CDiskSystem {
public:
    // The password writer's own codes beside those of CardStatus.
    static constexpr int kPasswordOldMissing = -2; // old password empty, but the card has one
    static constexpr int kPasswordOldWrong = -3;

    CDiskSystem();
    explicit CDiskSystem(CardDeviceOpener opener);
    virtual ~CDiskSystem();
    CDiskSystem(const CDiskSystem&) = delete;
    CDiskSystem& operator=(const CDiskSystem&) = delete;

    // The program file copied onto partition 1 (default: /proc/self/exe).
    void SetProgramPath(std::filesystem::path path) { m_programPath = std::move(path); }
    void SetMessageBox(CardMessageFn show) { m_showMessage = std::move(show); }

    // Sector count of the card; with sizeCheck a card of 2 GiB or less gives -8.
    // accessDenied tells whether the card could not be opened for lack of rights.
    bool QueryDrive(const std::string& drive, uint64_t& sectorCount, bool sizeCheck, int& error,
                    bool* accessDenied = nullptr);

    static bool GetGeometry(uint64_t sectorCount, card::CardGeometry& geometry) {
        return card::LookupCardGeometry(sectorCount, geometry);
    }

    // Lays the card out as the recorder expects, from the card head image (which
    // stays as it is). Progress: 5 first, then a higher value per clip up to about
    // 98, and 100 at the end.
    bool FormatCard(const std::string& drive, const uint8_t* image, size_t imageSize, CardProgressFn progress,
                    void* context, int* error);
    // One plain FAT32 volume over the whole card; progress rises to 100, then 100 again.
    bool RestorePcFormat(const std::string& drive, CardProgressFn progress, void* context);
    // 0 written, -1 card not found / not openable / not in the recorder's layout /
    // write failed, -5 image rejected (also when it does not fit its area), -6 out of memory.
    int UpdateFirmware(const std::string& drive, const uint8_t* image, uint32_t length, uint32_t tag,
                       uint32_t checkValue, uint32_t areaMiB);
    // 0 or -1.
    int WriteDeviceOptions(const std::string& drive, uint8_t o1, uint8_t o2, uint8_t o3, uint8_t o4,
                           uint8_t o5, uint8_t o6, uint8_t o7);
    // The hours as a byte value 0-255, or -1.
    int SetTimeZone(const std::string& drive, int8_t hours);
    // 0 (none stored or it matches), -4 wrong, -1, -8, -13.
    int CheckPassword(const std::string& drive, const std::string& password);
    // 0 written, -1, -2 (old empty but one is stored), -3 (old does not match).
    int SetPassword(const std::string& drive, const std::string& oldPassword, const std::string& newPassword);
    // 0 once the test has finished or was stopped, -1 if it failed.
    int SpeedTest(const std::string& drive, CardProgressFn progress, void* context);
    // Clearing it stops a running speed test.
    void SetSpeedTestRunning(uint8_t running) { m_speedTestRunning = running; }

    // Writes a FAT32 volume on the open card (mode 2: partition 2, mode 1: whole card).
    bool WriteFat32(uint64_t sectorCount, Fat32Mode mode, CardProgressFn progress, void* context);
    // Finds the root cluster of partition 2 and gives its byte offset within that
    // partition (0 when it is not found); with create the clip table, the marker
    // and the clip chains are written as well.
    uint32_t CreatePictFiles(uint64_t cardSectors, bool create);
    // The open card has an MBR and partition 2 of type "KVFS" with its root cluster found.
    bool HasRecorderLayout(uint64_t cardSectors);

    uint32_t ClipCount() const { return m_clipCount; }
    const card::CardGeometry& Geometry() const { return m_geometry; }
    uint32_t DataStart() const { return m_dataStart; }
    const SpeedTestFigures& LastSpeedFigures() const { return m_speedFigures; }
    const std::string& LastError() const { return m_lastError; }

private:
    // Opens the card, records the reason when it cannot.
    bool OpenCard(const std::string& drive, CardAccess access, bool* accessDenied = nullptr);
    void CloseCard();
    bool Fail(const char* what);
    bool ReadSector(uint64_t position, uint8_t* sector);
    bool WriteSector(uint64_t position, const uint8_t* sector);
    bool SetBootMark(uint8_t mark);
    // Skips (written false) a program that does not fit partition 1.
    bool WriteProgramCopy(const std::vector<uint8_t>& program, bool& written);
    // Common start of the settings writers: open, locate, read the settings sector.
    int OpenSettingsSector(const std::string& drive, uint64_t& address, uint8_t* sector,
                           CardAccess access = CardAccess::ReadWrite);
    int WriteSettingsSector(uint64_t address, const uint8_t* sector);
    int StoreTimeZone(int8_t hours);

    CardDeviceOpener m_opener;
    std::unique_ptr<CardToolDevice> m_device;
    std::filesystem::path m_programPath;
    CardMessageFn m_showMessage;
    std::string m_lastError;

    uint32_t m_clipCount = 0;
    card::CardGeometry m_geometry;
    uint32_t m_dataStart = 0;
    std::atomic<uint8_t> m_speedTestRunning{0};
    SpeedTestFigures m_speedFigures;
};
