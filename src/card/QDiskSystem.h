#pragma once

#include "BlockDevices.h"
#include "CardIdentity.h"
#include "CardLayout.h"
#include "EventMutex.h"
#include "GinThread.h"
#include "QDiskFileIO.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#pragma pack(push, 1)
// A clip-table entry as the reader keeps it: the card's 32 bytes with some
// fields put to the reader's and the play manager's uses.
struct DirFileEntry {
    char name[8];       // "PICT%04d"
    char ext[3];        // "AVI"
    uint8_t lockFlags;  // b1 of the lock-map pair (card::IsLockedFlags)
    uint8_t tableIndex; // the entry's table slot = its lock-map index
    uint8_t reserved;
    uint32_t startOffset; // the recording's offset inside the clip; the window offset
    uint16_t lastAccessDate;
    uint16_t firstClusterHigh;
    uint16_t playManagerWord;
    uint16_t lockByte0; // b0 of the lock-map pair
    uint16_t firstClusterLow;
    uint32_t windowSize; // set by the play manager; the window size on open
};
#pragma pack(pop)
static_assert(sizeof(DirFileEntry) == 32);

// An open card file window and the mode it was opened with ('r' or 'w').
struct IO_LIST {
    QDiskFileIO* file;
    char mode;
};

class QDiskSystem;

// One operation on the card (the play list of a card coming in, a job): the
// card's identity is read in full at the first clip the thread opens under it;
// the clips it opens after that are checked to be on the same medium, which a
// card taken out and another put in never is, and the watch thread compares
// the whole identity every 1.6 s. Operations nest; each belongs to the thread
// that made it.
class CardOperation {
public:
    explicit CardOperation(QDiskSystem& reader);
    ~CardOperation();
    CardOperation(const CardOperation&) = delete;
    CardOperation& operator=(const CardOperation&) = delete;

private:
    friend class QDiskSystem;
    // The innermost operation of this thread on `reader`, or null.
    static CardOperation* Current(const QDiskSystem& reader);

    const QDiskSystem& m_reader;
    CardOperation* const m_outer;
    bool m_checked = false;
};

// The process's card reader: opens the recorder's card (a block device, a
// partition or mount point of it, or a card image file), recognises its layout,
// loads the clip table and lock map, opens clips for card file windows and
// keeps watch on the card from its own thread, reporting a pulled card (or a
// deleted or truncated image) within about 1.6 s.
class QDiskSystem : public QDiskFileIO, public GinThread<QDiskSystem> {
public:
    using EventCallback = std::function<void(int event)>;
    enum Event : int { kEventCardGone = 1, kEventTableLoaded = 2 };

    QDiskSystem();
    ~QDiskSystem() override;

    // The one card reader of the process, used by windows made without one.
    static QDiskSystem& Instance();
    // Files open for writing across the process.
    static uint32_t WritersOpen() { return s_writersOpen.load(); }

    // Set before Init: event 1 comes on the watch thread, event 2 on the loading thread.
    void SetEventCallback(EventCallback callback);
    // A card is open (it may have gone since; event 1 says so).
    bool IsOpen() const override { return m_cardOpen.load(); }
    // The card went or another card took its place (event 1 was raised).
    bool IsCardGone() const { return m_cardGone.load(); }

    // 0, or kCardFailed (not found or not queryable), kCardDriveNotOpenable,
    // kCardAccessDenied, kCardBadMbr, kCardBadBootSector, kCardNotRecorderLayout,
    // kCardBadFileTable. A failure leaves the reader closed.
    int Init(const std::string& cardPath);
    // Rebuilds the entries from the card; 0 or -1. Raises event 2.
    int LoadFileEntry();
    // For the play manager, which edits and extends the entries; take
    // TableLock() while windows may be opened on other threads.
    std::vector<DirFileEntry>& GetFileEntries() { return m_entries; }
    int AddFileEntry(DirFileEntry entry);
    EventMutex& TableLock() { return m_tableLock; }

    // Binds `file` to the clip named `name` (its first 8 characters): 0 or -1.
    // Each open outside a CardOperation checks the card's whole identity.
    int OpenFile(const std::string& name, QDiskFileIO* file, char mode);
    // Forgets an open window; 0.
    int CloseFile(QDiskFileIO* file);
    // Closes every open window, forgets the card and ends the watch thread.
    void CloseAll();

    // Runs `write`, which changes the card through `device`, only when that
    // device holds the very card whose table was loaded; afterwards the card's
    // identity is taken afresh so that the watch thread accepts the change.
    // False when the card is another (nothing written) or `write` failed.
    bool WriteSameCard(RawDevice& device, const std::function<bool()>& write);
    // Whether `device` holds the card whose table was loaded.
    bool HoldsSameCard(RawDevice& device);
    // The identity taken when the table was loaded (or after the program's own
    // last write); unknown while no card is loaded.
    CardIdentity LoadedIdentity();

    const CardLocation& Card() const { return m_card; }
    int32_t PartitionNumber() const { return m_card.partition; }
    uint64_t CardSectors() const { return m_cardSectors; }
    uint64_t TableAddress() const { return m_tableAddress; }
    const card::Sector& Mbr() const { return m_mbr; }
    const card::Sector& BootSector1() const { return m_boot1; }
    const card::Sector& BootSector2() const { return m_boot2; }

protected:
    void ThreadFunction(QDiskSystem* self) override;

private:
    int QueryDrive(const std::string& cardPath);
    int LoadMBR();
    int LoadVBR();
    bool CheckDiskFormat() const;
    uint64_t GetFileEntryOffset() const;
    bool ProbeCard(QDiskFileIO& probe);
    // HoldsSameCard, once per CardOperation of this thread.
    bool HoldsSameCardForOpen(RawDevice& device);
    bool HoldsSameMedium(RawDevice& device);
    void RaiseEvent(int event);
    void FailInit();

    static std::atomic<uint32_t> s_writersOpen;

    card::Sector m_mbr{};
    card::Sector m_boot1{};
    card::Sector m_boot2{};
    char m_type1 = '0';
    char m_type2 = '0';
    std::vector<DirFileEntry> m_entries;
    std::atomic<bool> m_cardOpen{false};
    std::atomic<bool> m_cardGone{false};
    std::mutex m_identityLock; // the identity, and the writes that change it
    CardIdentity m_identity;
    CardLocation m_card;
    uint64_t m_tableAddress = 0;
    uint64_t m_cardSectors = 0;
    std::vector<IO_LIST> m_openFiles;
    EventCallback m_callback;
    EventMutex m_tableLock;
    std::atomic<std::thread::id> m_watchThread{};
};
