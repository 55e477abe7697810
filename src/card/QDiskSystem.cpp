/*
 * Opens a recorder card, loads its clip table into memory and binds clip windows to the clips it
 * names. Init drives the loading in a fixed order: find the device, open it, read the boot
 * sectors, recognise the layout, load the table, start the watch thread. OpenFile then looks names
 * up in the loaded entries and registers each window, so that CloseAll can close them together.
 * m_tableLock guards the entries and the window list, m_identityLock the card's identity. The
 * watch thread compares the card with that identity, and once it sees a difference no further clip
 * opens until the next Init.
 */
#include "QDiskSystem.h"

#include "CardStatus.h"
#include "DebugLog.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

using namespace card;

// Raised in OpenFile and lowered where a window leaves the list, in CloseFile or CloseAll, so each
// writing window is counted once.
std::atomic<uint32_t> QDiskSystem::s_writersOpen{0};

namespace {

// Head of this thread's chain of nested operations; m_outer links each one to the operation around
// it.
thread_local CardOperation* t_innermostOperation = nullptr;

// The card is probed every 1.6 s; a stop request is seen within 10 ms.
constexpr auto kWatchStep = std::chrono::milliseconds(10);
constexpr unsigned kStepsPerProbe = 160;

bool TextAt(const Sector& sector, size_t offset, const char* text) {
    return std::memcmp(sector.data() + offset, text, std::strlen(text)) == 0;
}

// The first 8 characters agree, as a bounded string comparison.
bool NameMatches(const DirFileEntry& entry, const std::string& name) {
    // The stored name has no terminator when it fills all 8 characters, so the loop is bounded by
    // the field. "PICT0012.AVI" matches the entry "PICT0012" because nothing after the eighth
    // character is compared, while a shorter name matches only where the entry has a zero at the
    // same place.
    for (size_t i = 0; i < sizeof entry.name; ++i) {
        const char wanted = i < name.size() ? name[i] : '\0';
        if (entry.name[i] != wanted) {
            return false;
        }
        if (wanted == '\0') {
            return true;
        }
    }
    return true;
}

} // namespace

CardOperation::CardOperation(QDiskSystem& reader) : m_reader(reader), m_outer(t_innermostOperation) {
    t_innermostOperation = this;
}

// Puts the outer operation back as the innermost one, which is right only if operations end in
// reverse order on the thread that made them, as local variables do.
CardOperation::~CardOperation() {
    t_innermostOperation = m_outer;
}

// Walks from the innermost operation outwards and passes over those made for other readers, so
// nested work on two readers keeps separate checks.
CardOperation* CardOperation::Current(const QDiskSystem& reader) {
    for (CardOperation* operation = t_innermostOperation; operation != nullptr;
         operation = operation->m_outer) {
        if (&operation->m_reader == &reader) {
            return operation;
        }
    }
    return nullptr;
}

QDiskSystem::QDiskSystem() : QDiskFileIO(this) {}

// CloseAll returns at once when no card is open, so Stop is called here too: the watch thread uses
// members of this object and must not outlive them.
QDiskSystem::~QDiskSystem() {
    CloseAll();
    Stop();
    CloseDevice();
}

QDiskSystem& QDiskSystem::Instance() {
    static QDiskSystem reader;
    return reader;
}

void QDiskSystem::SetEventCallback(EventCallback callback) {
    m_callback = std::move(callback);
}

void QDiskSystem::RaiseEvent(int event) {
    if (m_callback) {
        m_callback(event);
    }
}

void QDiskSystem::FailInit() {
    CloseDevice();
    m_cardOpen.store(false);
}

int QDiskSystem::Init(const std::string& cardPath) {
    if (m_cardOpen.load()) {
        CloseAll();
    }
    CloseDevice();
    m_cardGone.store(false);
    const int query = QueryDrive(cardPath);
    if (query != 0) {
        DEBUG_TRACE("QDiskSystem::Init() - Open drive %s failed \n", cardPath.c_str());
        FailInit();
        return query == kCardAccessDenied ? kCardAccessDenied : kCardFailed;
    }
    DEBUG_TRACE("QDiskSystem::Init() - Open drive %s , Physical ID %s , Partition ID %d \n", cardPath.c_str(),
                m_card.devicePath.c_str(), m_card.partition);
    // The reader only reads through its own handle; windows open their own.
    if (!OpenDevice(m_card.devicePath, false)) {
        const int error = DeviceError();
        DEBUG_TRACE("QDiskSystem::Init() - Open Physical ID %s failed \n", m_card.devicePath.c_str());
        FailInit();
        return (error == EACCES || error == EPERM) ? kCardAccessDenied : kCardDriveNotOpenable;
    }
    int status = kCardOk;
    if (LoadMBR() != 0) {
        DEBUG_TRACE("QDiskSystem::Init() - Load MBR failed \n");
        status = kCardBadMbr;
    } else if (LoadVBR() != 0) {
        DEBUG_TRACE("QDiskSystem::Init() - Load VBR failed \n");
        status = kCardBadBootSector;
    } else {
        // Set before the next two steps because CheckDiskFormat refuses a closed card, and a
        // handler of the table-loaded event can then already open clips. FailInit takes it back if
        // either step fails.
        m_cardOpen.store(true);
        if (!CheckDiskFormat()) {
            DEBUG_TRACE("QDiskSystem::Init() - Not KV Disk Format \n");
            status = kCardNotRecorderLayout;
        } else if (LoadFileEntry() != 0) {
            DEBUG_TRACE("QDiskSystem::Init() - Load file entry failed \n");
            status = kCardBadFileTable;
        }
    }
    if (status != kCardOk) {
        FailInit();
        return status;
    }
    if (std::this_thread::get_id() != m_watchThread.load()) {
        Stop(); // a watch thread that reported the last card may still be ending
    }
    if (!Start()) {
        FailInit();
        return kCardFailed;
    }
    return kCardOk;
}

int QDiskSystem::QueryDrive(const std::string& cardPath) {
    CardLocation location;
    if (!LocateCard(cardPath, location)) {
        return -1;
    }
    RawDevice device;
    uint64_t bytes = 0;
    // The query opens the same device as the reader, so a denied open is the
    // card's access being denied, not a missing card.
    const int error = device.Open(location.devicePath, false);
    if (error == EACCES || error == EPERM) {
        return kCardAccessDenied;
    }
    if (error != 0 || !device.SizeBytes(bytes)) {
        return -1;
    }
    // Stored only once the query has succeeded. A size that is no whole number of sectors is
    // rounded down, and the bounds checks in OpenFile and ProbeCard work with the rounded figure.
    m_card = location;
    m_cardSectors = bytes / kSectorSize;
    return 0;
}

int QDiskSystem::LoadMBR() {
    if (!m_device.IsOpen()) {
        return -1;
    }
    if (!SeekDevice(0) || !ReadDevice(m_mbr.data(), kSectorSize)) {
        DEBUG_TRACE("QDiskSystem::LoadMBR() - Read MBR data failed \n");
        CloseDevice();
        return -1;
    }
    if (!HasBootSignature(m_mbr.data())) {
        DEBUG_TRACE("QDiskSystem::LoadMBR() - Signature !=0xAA55 \n");
        return -1;
    }
    return 0;
}

int QDiskSystem::LoadVBR() {
    // Needs the sector that LoadMBR read, so LoadMBR has to run first.
    if (!m_device.IsOpen() || !HasBootSignature(m_mbr.data())) {
        return -1;
    }
    if (!SeekDevice(2048) || !ReadDevice(m_boot1.data(), kSectorSize)) {
        DEBUG_TRACE("QDiskSystem::LoadVBR() - Read first partition failed 1\n");
        CloseDevice();
        return -1;
    }
    if (!HasBootSignature(m_boot1.data())) {
        DEBUG_TRACE("QDiskSystem::LoadVBR() - Signature != 0xAA55 \n");
        return -1;
    }
    // A zero in the 32-bit field at byte 32 makes the sector at byte 512 take the place of the one
    // from byte 2048 in m_boot1. Otherwise the seek and second read are skipped.
    if (GetU32(m_boot1.data() + 32) == 0 && (!SeekDevice(512) || !ReadDevice(m_boot1.data(), kSectorSize))) {
        DEBUG_TRACE("QDiskSystem::LoadVBR() - Read First Partition Failed 2\n");
        CloseDevice();
        return -1;
    }
    // FAT boot sectors carry their type text at byte 54 for FAT12 and FAT16 and at byte 82 for
    // FAT32. The result is '1' for the first two, '3' for FAT32 and '0' for unknown; the KVFS
    // names count as '3' on the second partition only.
    const auto classify = [](const Sector& sector, bool kvfsNames) {
        if (TextAt(sector, 54, "FAT12") || TextAt(sector, 54, "FAT16")) {
            return '1';
        }
        if (TextAt(sector, 82, "FAT32") ||
            (kvfsNames && (TextAt(sector, 82, "KVFS ") || TextAt(sector, 82, "KVFAT")))) {
            return '3';
        }
        return '0';
    };
    m_type1 = classify(m_boot1, false);
    if (m_type1 == '0') {
        DEBUG_TRACE("QDiskSystem::LoadVBR() - Unknown File System Type 1\n");
        return -1;
    }
    // Checked again because the sector from byte 512 may have replaced the one checked above.
    if (!HasBootSignature(m_boot1.data())) {
        DEBUG_TRACE("QDiskSystem::LoadVBR() - bs_fat_1.bs_fat1.Signature !=0xAA55 1-%d\n",
                    m_type1 == '1' ? 1 : 2);
        return -1;
    }
    if (!SeekDevice(static_cast<int64_t>(kPartition2Offset)) || !ReadDevice(m_boot2.data(), kSectorSize)) {
        DEBUG_TRACE("QDiskSystem::LoadVBR() - Read Second Partition Failed \n");
        CloseDevice();
        return -1;
    }
    m_type2 = classify(m_boot2, true);
    if (m_type2 == '0') {
        DEBUG_TRACE("QDiskSystem::LoadVBR() - Unknown File System Type 2\n");
        return -1;
    }
    if (!HasBootSignature(m_boot2.data())) {
        DEBUG_TRACE("QDiskSystem::LoadVBR() - bs_fat_1.bs_fat1.Signature !=0xAA55 2-%d\n",
                    m_type2 == '1' ? 1 : 2);
        return -1;
    }
    return 0;
}

// The type picks where the marker is looked for: the OEM name at byte 3 for FAT12 and FAT16, the
// volume label at byte 71 for FAT32. Only the marker's own length is compared, so any text may
// follow it.
bool QDiskSystem::CheckDiskFormat() const {
    if (!m_cardOpen.load()) {
        return false;
    }
    if (m_type1 == '1') {
        return TextAt(m_boot1, 3, "KVFAT");
    }
    if (m_type1 == '3') {
        return TextAt(m_boot1, 71, "KVFS");
    }
    return TextAt(m_boot1, 43, "KVFS");
}

uint64_t QDiskSystem::GetFileEntryOffset() const {
    return ReaderRootClusterOffset(m_boot2.data(), m_type2 == '3');
}

int QDiskSystem::LoadFileEntry() {
    {
        // Held for the whole rebuild, so OpenFile never searches a half-filled list. The block
        // ends before the event is raised, so its handler runs without this hold on the lock.
        EventMutexLock lock(&m_tableLock);
        m_entries.clear();
        const uint64_t offset = GetFileEntryOffset();
        if (offset == 0) {
            DEBUG_TRACE("QDiskSystem::LoadFileEntry() - Get VBR Size 0 \n");
            return -1;
        }
        m_tableAddress = kPartition2Offset + offset;
        std::vector<uint8_t> table(kTableBytes);
        if (!SeekDevice(static_cast<int64_t>(m_tableAddress)) || !ReadDevice(table.data(), table.size())) {
            DEBUG_TRACE("QDiskSystem::LoadFileEntry() - Read File Entry Failed \n");
            CloseDevice();
            return -1;
        }
        Sector lockMap{};
        if (!SeekDevice(static_cast<int64_t>(m_tableAddress + kLockMapOffset)) ||
            !ReadDevice(lockMap.data(), kSectorSize)) {
            DEBUG_TRACE("QDiskSystem::LoadFileEntry() - Read Lock Map Failed \n");
            // An unreadable lock map does not fail the load; the fill also wipes whatever a
            // partial read left behind.
            lockMap.fill(0);
        }
        // A clip's lock pair is the one of its own slot, also behind a skipped
        // slot, so that an unlock never clears another clip's protection.
        for (uint32_t slot = 0; slot < kTableSlots; ++slot) {
            const uint8_t* bytes = table.data() + size_t{slot} * kTableEntryBytes;
            const uint8_t attribute = bytes[11];
            // Tested on the raw bytes because lockFlags overwrites byte 11, the attribute, in the
            // copied entry. A zeroed slot has no archive bit and is skipped as well.
            if ((attribute & (kAttrDevice | kAttrDirectory)) != 0 || (attribute & kAttrArchive) == 0) {
                continue;
            }
            DirFileEntry entry;
            std::memcpy(&entry, bytes, sizeof entry);
            // Each slot owns two bytes of the map: slot 5 takes byte 10 as lockByte0 and byte 11
            // as lockFlags.
            entry.lockFlags = lockMap[2 * slot + 1];
            entry.tableIndex = static_cast<uint8_t>(slot);
            entry.lockByte0 = lockMap[2 * slot];
            entry.startOffset = 0;
            entry.playManagerWord = 0;
            entry.windowSize = 0;
            m_entries.push_back(entry);
        }
        CardIdentity identity;
        if (!ReadCardIdentity(m_device, m_tableAddress, identity)) {
            DEBUG_TRACE("QDiskSystem::LoadFileEntry() - Read clips failed \n");
            // Without an identity no later check could tell this card from another, so the entries
            // just read are dropped too.
            m_entries.clear();
            CloseDevice();
            return -1;
        }
        {
            const std::lock_guard guard(m_identityLock);
            m_identity = std::move(identity);
        }
        SeekDevice(0);
    }
    RaiseEvent(kEventTableLoaded);
    return 0;
}

int QDiskSystem::AddFileEntry(DirFileEntry entry) {
    m_entries.push_back(entry);
    return 0;
}

int QDiskSystem::OpenFile(const std::string& name, QDiskFileIO* file, char mode) {
    if (file == nullptr || file->m_device.IsOpen() || (mode != 'r' && mode != 'w')) {
        return -1;
    }
    EventMutexLock lock(&m_tableLock);
    const auto entry = std::find_if(m_entries.begin(), m_entries.end(), [&](const DirFileEntry& candidate) {
        return NameMatches(candidate, name);
    });
    if (entry == m_entries.end() || !m_cardOpen.load() || m_cardGone.load()) {
        return -1;
    }
    // A damaged entry must not point the window outside partition 2's clips.
    const uint32_t cluster = (uint32_t{entry->firstClusterHigh} << 16) | entry->firstClusterLow;
    // The cluster number is joined from two 16-bit halves: high 1 and low 2 give 65538.
    if (cluster < kFirstClipCluster) {
        return -1;
    }
    const uint64_t base = ClusterAddress(m_tableAddress, cluster);
    // The whole clip has to fit on the card, not just its first byte, and the recording must begin
    // inside the clip. This also keeps the later cast of startOffset in range.
    if (base + kClipBytes > m_cardSectors * kSectorSize || entry->startOffset >= kClipBytes) {
        return -1;
    }
    if (!file->OpenDevice(m_card.devicePath, mode == 'w')) {
        return -1;
    }
    // The name may now lead to a clip of another card in this one's place.
    if (!HoldsSameCardForOpen(file->m_device)) {
        DEBUG_TRACE("QDiskSystem::OpenFile() - %s is not on the card that was opened \n", name.c_str());
        file->CloseDevice();
        return -1;
    }
    file->m_offset = 0;
    file->SetWindow(static_cast<int64_t>(base), entry->windowSize);
    file->SetOffset(static_cast<int32_t>(entry->startOffset));
    file->m_openedBy = this;
    if (mode == 'w') {
        s_writersOpen.fetch_add(1);
    }
    // The list keeps a plain pointer that CloseAll follows, so a window must be taken out through
    // CloseFile before it is destroyed.
    m_openFiles.push_back({file, mode});
    return 0;
}

// Only unregisters the window; its device is left to the caller. A window that CloseAll has
// already dropped is not found, so the writer count is not lowered twice.
int QDiskSystem::CloseFile(QDiskFileIO* file) {
    EventMutexLock lock(&m_tableLock);
    const auto it = std::find_if(m_openFiles.begin(), m_openFiles.end(),
                                 [&](const IO_LIST& open) { return open.file == file; });
    if (it != m_openFiles.end()) {
        if (it->mode == 'w') {
            s_writersOpen.fetch_sub(1);
        }
        m_openFiles.erase(it);
    }
    return 0;
}

void QDiskSystem::CloseAll() {
    if (!m_cardOpen.load()) {
        return;
    }
    {
        EventMutexLock lock(&m_tableLock);
        for (const IO_LIST& open : m_openFiles) {
            if (open.mode == 'w') {
                s_writersOpen.fetch_sub(1);
            }
            open.file->CloseDevice();
        }
        m_openFiles.clear();
    }
    // The table lock is released by now, so an event handler on the watch thread that wants it
    // cannot block the Stop below.
    m_cardOpen.store(false);
    if (std::this_thread::get_id() == m_watchThread.load()) {
        RequestStop(); // called from an event on the watch thread: it ends on return
    } else {
        Stop();
    }
}

bool QDiskSystem::HoldsSameCard(RawDevice& device) {
    if (!m_cardOpen.load() || m_cardGone.load()) {
        return false;
    }
    CardIdentity current;
    // Held while the device is read, so a write through WriteSameCard cannot change the card
    // between reading and comparing.
    const std::lock_guard guard(m_identityLock);
    return m_identity.IsKnown() && ReadCardIdentity(device, m_identity.tableAddress, current) &&
           current == m_identity;
}

CardIdentity QDiskSystem::LoadedIdentity() {
    const std::lock_guard guard(m_identityLock);
    return m_identity;
}

bool QDiskSystem::HoldsSameCardForOpen(RawDevice& device) {
    CardOperation* operation = CardOperation::Current(*this);
    if (operation == nullptr) {
        return HoldsSameCard(device);
    }
    if (operation->m_checked) {
        return HoldsSameMedium(device);
    }
    // A failed check leaves m_checked false, so the next open under this operation reads the whole
    // identity again.
    operation->m_checked = HoldsSameCard(device);
    return operation->m_checked;
}

bool QDiskSystem::HoldsSameMedium(RawDevice& device) {
    if (!m_cardOpen.load() || m_cardGone.load()) {
        return false;
    }
    std::string medium;
    const std::lock_guard guard(m_identityLock);
    return m_identity.IsKnown() && device.MediumIdentity(medium) && medium == m_identity.medium;
}

bool QDiskSystem::WriteSameCard(RawDevice& device, const std::function<bool()>& write) {
    if (!m_cardOpen.load() || m_cardGone.load()) {
        return false;
    }
    // Held from the check until the new identity is stored, so the watch thread cannot compare a
    // half-changed card. The mutex is not recursive: `write` must not open clips or ask for the
    // identity through this reader, or it would deadlock.
    const std::lock_guard guard(m_identityLock);
    CardIdentity current;
    if (!m_identity.IsKnown() || !ReadCardIdentity(device, m_identity.tableAddress, current) ||
        current != m_identity) {
        DEBUG_TRACE("QDiskSystem::WriteSameCard() - not the card that was opened \n");
        return false;
    }
    const bool written = write();
    // Even a failed write may have changed some of it.
    if (ReadCardIdentity(device, m_identity.tableAddress, current)) {
        m_identity = std::move(current);
    }
    return written;
}

// Opens the device afresh for each probe and closes it again.
bool QDiskSystem::ProbeCard(QDiskFileIO& probe) {
    if (!probe.OpenDevice(m_card.devicePath, false)) {
        return false;
    }
    Sector sector{};
    uint64_t bytes = 0;
    // A pulled card reads nothing or shrinks to size 0; a truncated image shrinks.
    bool present = probe.SeekDevice(0) && probe.ReadDevice(sector.data(), kSectorSize) &&
                   probe.m_device.SizeBytes(bytes) && bytes >= m_cardSectors * kSectorSize;
    // Another card of the same size in its place counts as gone.
    if (present) {
        CardIdentity current;
        const std::lock_guard guard(m_identityLock);
        present =
            !m_identity.IsKnown() ||
            (ReadCardIdentity(probe.m_device, m_identity.tableAddress, current) && current == m_identity);
    }
    probe.CloseDevice();
    return present;
}

void QDiskSystem::ThreadFunction(QDiskSystem* /*self*/) {
    // Stored before any event can be raised, so that CloseAll and Init can tell when they are
    // called from a handler on this very thread.
    m_watchThread.store(std::this_thread::get_id());
    QDiskFileIO probe(this); // never registered
    unsigned step = 0;
    while (!StopRequested()) {
        std::this_thread::sleep_for(kWatchStep);
        ++step;
        if (step % kStepsPerProbe == 0 && m_cardOpen.load() && !StopRequested() && !ProbeCard(probe)) {
            // Set before the event so the handler already sees the card as gone. The loop then
            // ends, so one watch reports a loss once.
            m_cardGone.store(true);
            RaiseEvent(kEventCardGone);
            break;
        }
    }
    // The system may reuse a finished thread's id, so a stale one could be mistaken for the watch
    // thread.
    m_watchThread.store({});
}
