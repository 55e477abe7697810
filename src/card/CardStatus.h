#pragma once

// What the card operations return: 0 always means success, and each operation
// returns only the codes its documentation lists. Several codes carry a second
// meaning for another operation; the aliases name those.
enum CardStatus : int {
    kCardOk = 0,
    kCardFailed = -1,            // drive not found, or a device not opened, read or written
    kCardDriveNotOpenable = -2,  // card reader: the physical drive would not open
    kCardBadMbr = -3,            // card reader: MBR unreadable or without 55 AA
    kCardBadBootSector = -4,     // card reader: a boot sector unreadable or not FAT
    kCardWrongPassword = -4,     // password check
    kCardNotRecorderLayout = -5, // card reader: not the recorder's layout
    kCardFirmwareRejected = -5,  // firmware upload
    kCardBadFileTable = -6,      // card reader: file-entry table not located or not read
    kCardOutOfMemory = -6,       // firmware upload
    kCardBadPartition1 = -7,     // card-job worker: partition 1 lacks the signature or "KVFAT"
    kCardAccessDenied = -8,      // card reader: access to the drive denied
    kCardTooSmall = -8,          // card tools: 0x400000 sectors (2 GiB) or fewer
    kCardPasswordAccessDenied = -13,
};
