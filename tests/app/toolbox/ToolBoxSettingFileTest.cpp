// The recorder's setting file through the ToolBox: loaded from the card, shown in
// the list, written back byte for byte, and read by mtools.
#include "CSettingCtrl.h"
#include "PcVolumeFile.h"
#include "ToolBoxFixture.h"

#include <QClipboard>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <cstring>

namespace {

// Ids of the messages expected in m_prompts. The first one ends a successful Apply; the other
// three tell a missing file, a damaged file and a damaged PC volume apart.
constexpr uint32_t kDeviceSettingFinished = 309;
constexpr uint32_t kNoSettingFile = 219;
constexpr uint32_t kSettingFileDamaged = 471;
constexpr uint32_t kPcVolumeDamaged = 2404;

using Block = std::vector<uint8_t>;

// A block with the given bytes over a plain one; the text is "12:34".
Block MakeBlock(std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
    // Starts at full size with zeros, then takes the 24 plain bytes, the text and last the given
    // bytes. That order lets a given byte win over both, as the case with the Japanese text needs:
    // it also clears what is left of "12:34".
    Block block(kSettingBlockBytes, 0);
    const uint8_t plain[24] = {0, 0, 1, 6, 6,  6,    0,    0, 0,  0,  0,  0,
                               1, 0, 0, 0, 21, 0x07, 0xF0, 6, 15, 10, 20, 30};
    std::copy(std::begin(plain), std::end(plain), block.begin());
    const char* text = "12:34";
    // A character takes two bytes. The low one is written here and the high one stays 0 from the
    // zeroed block, so the second character lands at kSettingTextOffset + 2.
    for (size_t i = 0; text[i] != '\0'; ++i) {
        block[kSettingTextOffset + 2 * i] = static_cast<uint8_t>(text[i]);
    }
    for (const auto& [offset, value] : bytes) {
        // The offset must lie below kSettingBlockBytes, as operator[] does not check it.
        block[offset] = value;
    }
    return block;
}

// Puts the file on the card without going through the ToolBox. The result is false when the card
// does not open, in which case the device is not touched, and also when the write fails. `opened`
// ends with this function, before a ToolBox uses the image.
bool PutFileOnCard(const std::filesystem::path& image, const Block& bytes) {
    CardOpenResult opened = OpenCardToolDevice(image.string(), CardAccess::ReadWrite);
    return opened.device &&
           WritePcVolumeRootFile(*opened.device, kSettingFileShortName, bytes) == PcFileStatus::Ok;
}

// Reads the file back with mtype, a separate program, so a mistake shared by the ToolBox's reader
// and writer would still show. The number after @@ is the byte offset of the partition in the
// image. A failed run is recorded, and whatever was printed is still returned.
Block MtypeFile(const std::filesystem::path& image) {
    const CommandResult typed = RunCommand("mtype -i " + image.string() + "@@" +
                                           std::to_string(card::kPartition1Offset) + " ::TBK5100.FRC");
    EXPECT_EQ(typed.status, 0) << typed.output;
    return Block(typed.output.begin(), typed.output.end());
}

} // namespace

// Runs six blocks in two languages, twelve cases in all. In each, the file is compared at three
// points: as loaded, as rebuilt from the list, and as mtype finds it after Apply.
TEST_F(ToolBoxTest, SettingFileRoundTripsByteForByteInBothLanguages) {
    // A missing mtype fails the test instead of skipping it.
    ASSERT_TRUE(OutsideToolAvailable("mtype"));
    const std::vector<Block> blocks = {
        MakeBlock({}),
        // Japanese recorder: sub camera, main camera only, voice, PAL, 60 Hz, GMT-12.
        MakeBlock({{0, 1}, {1, 1}, {9, 0}, {13, 1}, {14, 1}, {16, 0}}),
        // Raw lock values, operation sound, secure mode on, recording off.
        MakeBlock({{3, 17}, {24, 150}, {4, 17}, {25, 50}, {5, 16}, {9, 2}, {10, 1}, {12, 0}}),
        // English recorder with the beep and with no sound; drive assist off, backward.
        MakeBlock({{15, 1}, {9, 1}, {6, 1}, {8, 1}}),
        MakeBlock({{15, 1}, {9, 3}, {2, 2}, {11, 1}, {16, 24}}),
        // A date in the future and a Japanese text.
        MakeBlock({{17, 0x08},
                   {18, 0x34},
                   {19, 12},
                   {20, 31},
                   {21, 23},
                   {22, 59},
                   {23, 59},
                   {27, 0x71},
                   {28, 0x67},
                   {29, 0xAC},
                   {30, 0x4E},
                   {31, 0},
                   {32, 0},
                   {33, 0},
                   {34, 0},
                   {35, 0}}),
    };
    for (uint16_t langId : {CKVPLAYApp::kEnglish, CKVPLAYApp::kJapanese}) {
        TheApp().m_wLangId = langId;
        for (size_t i = 0; i < blocks.size(); ++i) {
            // A new image for each case, so that the file read back cannot be one left by the case
            // before.
            ScratchFile image("tbk-toolbox-settings");
            ASSERT_TRUE(WriteCardImage(image.path(), {}));
            ASSERT_TRUE(PutFileOnCard(image.path(), blocks[i]));
            auto toolBox = OpenToolBox(image.path());
            EXPECT_EQ(toolBox->LoadedBlock(), blocks[i]) << i;
            // LoadedBlock() is the file as it was read, while BuildSettingBlock() is put together
            // from the list's controls. Their agreement shows that no value is lost or changed by
            // its control.
            EXPECT_EQ(toolBox->BuildSettingBlock(), blocks[i]) << langId << " case " << i;
            // Leaving the page and coming back keeps every value.
            toolBox->Tabs()->setCurrentIndex(1);
            toolBox->Tabs()->setCurrentIndex(2);
            toolBox->Tabs()->setCurrentIndex(0);
            EXPECT_EQ(toolBox->BuildSettingBlock(), blocks[i]) << langId << " case " << i;
            m_prompts.Clear();
            toolBox->findChild<QPushButton*>(QStringLiteral("1156"))->click();
            EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{kDeviceSettingFinished});
            EXPECT_EQ(MtypeFile(image.path()), blocks[i]) << langId << " case " << i;
        }
    }
}

// Mixes values the list must keep with values it must drop. Group 3 is on its raw value, so 17 and
// 150 come back unchanged. Group 4 is on level 5, so the 150 stored beside it is written back as
// 0.
TEST_F(ToolBoxTest, ListShowsWhatTheFileSays) {
    ScratchFile image("tbk-toolbox-settings-shown");
    ASSERT_TRUE(WriteCardImage(image.path(), {}));
    ASSERT_TRUE(
        PutFileOnCard(image.path(), MakeBlock({{3, 17}, {24, 150}, {4, 5}, {25, 150}, {9, 2}, {7, 1}})));
    auto toolBox = OpenToolBox(image.path());
    CSettingCtrl* list = toolBox->SettingList();
    EXPECT_EQ(list->RawValueEdit(3)->text(), QStringLiteral("1.50"));
    // isVisibleTo(list) tells whether the edit would show if the list did, so the answer does not
    // depend on the list itself being on screen.
    EXPECT_TRUE(list->RawValueEdit(3)->isVisibleTo(list));
    EXPECT_FALSE(list->RawValueEdit(4)->isVisibleTo(list));
    EXPECT_EQ(static_cast<QComboBox*>(list->ValueControl(9))->currentText(),
              QStringLiteral("operation sound"));
    const Block built = toolBox->BuildSettingBlock();
    EXPECT_EQ(built[3], 17);
    EXPECT_EQ(built[24], 150);
    EXPECT_EQ(built[4], 5);
    EXPECT_EQ(built[25], 0); // a level has no raw value
    EXPECT_EQ(built[7], 0);  // the vehicle type is never kept
}

// Byte 15 set to 1 makes this an English recorder, and byte 9 set to 0 asks for the voice. That
// recorder has no voice, so the block built from the list must carry sound 1 instead.
TEST_F(ToolBoxTest, EnglishRecorderNeverWritesTheVoiceItLacks) {
    ScratchFile image("tbk-toolbox-settings-voice");
    ASSERT_TRUE(WriteCardImage(image.path(), {}));
    ASSERT_TRUE(PutFileOnCard(image.path(), MakeBlock({{15, 1}, {9, 0}})));
    auto toolBox = OpenToolBox(image.path());
    auto* sound = static_cast<QComboBox*>(toolBox->SettingList()->ValueControl(9));
    // The three entries stand for sounds 1 to 3, so an entry's index is not the byte to write.
    // Sound 3, for example, is the last entry, at index 2.
    EXPECT_EQ(sound->count(), 3);
    // The English recorder's default sound, not the option at the voice's place.
    EXPECT_EQ(toolBox->BuildSettingBlock()[9], 1);
}

// Without a file the list holds its defaults and one message comes. A file cut to 20 bytes gives a
// different message and the same defaults, so the 1 and 2 at its start must not reach the list.
TEST_F(ToolBoxTest, MissingOrDamagedFilesAreReportedAndNothingIsApplied) {
    ScratchFile image("tbk-toolbox-settings-damaged");
    ASSERT_TRUE(WriteCardImage(image.path(), {}));
    m_prompts.Clear();
    // This ToolBox lives only until the end of the statement. Its block is what the damaged file's
    // result is compared with.
    const Block defaults = OpenToolBox(image.path())->BuildSettingBlock();
    EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{kNoSettingFile});

    Block shortFile = MakeBlock({{0, 1}, {1, 2}});
    shortFile.resize(20);
    ASSERT_TRUE(PutFileOnCard(image.path(), shortFile));
    m_prompts.Clear();
    auto toolBox = OpenToolBox(image.path());
    EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{kSettingFileDamaged});
    EXPECT_TRUE(toolBox->LoadedBlock().empty());
    EXPECT_EQ(toolBox->BuildSettingBlock(), defaults);

    // A date that is no calendar time is never written back.
    ASSERT_TRUE(PutFileOnCard(image.path(), MakeBlock({{19, 2}, {20, 30}})));
    toolBox = OpenToolBox(image.path());
    const Block built = toolBox->BuildSettingBlock();
    // Month 2 with day 30 does not exist, so all seven date bytes, 17 to 23, come out as zeros.
    EXPECT_EQ(Block(built.begin() + 17, built.begin() + 24), Block(7, 0));
}

// The ToolBox opens while the card is still whole, and the image is changed underneath it
// afterwards. The save therefore has to notice the loss itself and cannot go by what was read at
// the start.
TEST_F(ToolBoxTest, SaveOnACardWithoutPcVolumeIsReported) {
    ScratchFile image("tbk-toolbox-settings-novolume");
    ASSERT_TRUE(WriteCardImage(image.path(), {}));
    ASSERT_TRUE(PutFileOnCard(image.path(), MakeBlock({})));
    auto toolBox = OpenToolBox(image.path());
    // The card loses its MBR and its PC volume's boot sector.
    ASSERT_TRUE(PatchImage(image.path(), 0, Block(512, 0)));
    // The MBR is already zeroed at this point. Without this second patch the PC volume's boot
    // sector would still be in its place on the card.
    ASSERT_TRUE(PatchImage(image.path(), card::kPartition1Offset, Block(512, 0)));
    m_prompts.Clear();
    EXPECT_FALSE(toolBox->SaveSettingFile());
    EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{184});
}

// When a drive has a mount point, its setting file is an ordinary file in that folder. A plain
// folder plays the mounted volume here, so the test needs no device named /dev/sdq.
TEST_F(ToolBoxTest, MountedCardIsReadAndWrittenThroughItsMountPoint) {
    const std::filesystem::path mount = m_config / "mounted-card";
    std::filesystem::create_directories(mount);
    CardDrive drive;
    drive.displayText = "/dev/sdq  31.9 GB";
    drive.devicePath = "/dev/sdq";
    drive.mountPoint = mount.string();
    ToolBoxHooks hooks = Hooks();
    hooks.listDrives = [&] { return std::vector<CardDrive>{drive}; };
    // With no drive opened by the main window, the one from listDrives is what the ToolBox works
    // on.
    m_openedDrives.clear();
    m_prompts.Clear();
    {
        CFormatDlg toolBox(hooks);
        toolBox.OnInitDialog();
        EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{kNoSettingFile});
    }
    // The recorder wrote its file in upper case.
    const Block block = MakeBlock({{0, 1}, {16, 3}});
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before OnInitDialog() reads it.
    std::ofstream(mount / "TBK5100.FRC", std::ios::binary)
        .write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    CFormatDlg toolBox(hooks);
    toolBox.OnInitDialog();
    EXPECT_EQ(toolBox.LoadedBlock(), block);
    // Changes a single setting, so the new file must differ from the old one in byte 2 alone. A
    // save that left the old file in place would be noticed.
    static_cast<QComboBox*>(toolBox.SettingList()->ValueControl(2))->setCurrentIndex(2);
    m_prompts.Clear();
    ASSERT_TRUE(toolBox.SaveSettingFile());
    std::ifstream in(mount / "TBK5100.FRC", std::ios::binary);
    // The extra parentheses around the first argument keep this line from being read as a function
    // declaration.
    const Block written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Block expected = block;
    expected[2] = 2;
    EXPECT_EQ(written, expected);
    // One entry also means that the save reused the upper-case name and did not add a second file
    // spelled differently.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mount), {}), 1); // no temporary left
    // A volume that went away is reported.
    std::filesystem::remove_all(mount);
    m_prompts.Clear();
    EXPECT_FALSE(toolBox.SaveSettingFile());
    EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{184});
}

// The setting file's chain in the FAT is damaged in two ways, once into a loop and once to a
// cluster the volume does not have. Apply must refuse both with kPcVolumeDamaged and leave the
// image as it was.
TEST_F(ToolBoxTest, ApplyRefusesAFat32VolumeWhoseChainLoopsOrLeavesIt) {
    for (const char* tool : {"mkfs.fat", "mcopy", "fsck.fat"}) {
        ASSERT_TRUE(OutsideToolAvailable(tool)) << tool << " is missing: run scripts/install-deps.sh";
    }
    struct Case {
        const char* name;
        bool loop; // else the chain points past the volume's last cluster
    };
    for (const Case& c : {Case{"loop", true}, Case{"out of range", false}}) {
        SCOPED_TRACE(c.name);
        // A PC-formatted card: one FAT32 volume of ~140,000 clusters over the whole card.
        ScratchFile image("tbk-toolbox-settings-fat32");
        // 70 * 2048 sectors of 512 bytes are 70 MiB, or 143,360 sectors. With one sector per
        // cluster (-s 1) that stays well above the 65,525 clusters a FAT32 volume needs.
        ASSERT_TRUE(MakeSparseImage(image.path(), 70 * 2048));
        ASSERT_EQ(RunCommand("mkfs.fat -F 32 -s 1 " + image.string()).status, 0);
        ScratchFile file("tbk-toolbox-settings-frc");
        const Block block = MakeBlock({});
        std::ofstream(file.path(), std::ios::binary)
            .write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
        ASSERT_EQ(RunCommand("mcopy -i " + image.string() + " " + file.string() + " ::TBK5100.FRC").status,
                  0);

        // The file's cluster from its root entry, and its FAT entry in both FATs.
        const Block boot = ReadImage(image.path(), 0, 512);
        // The boot sector holds the reserved sectors at 14, the number of FATs at 16 and the
        // sectors per FAT at 36. The data area follows all of these: 32 reserved sectors and two
        // FATs of 1,000 sectors would put it at sector 2,032.
        const uint64_t reserved = card::GetU16(boot.data() + 14);
        const uint64_t fatBytes = uint64_t{card::GetU32(boot.data() + 36)} * 512;
        const uint64_t dataStart = reserved * 512 + boot[16] * fatBytes;
        // mkfs.fat places the root directory in cluster 2, the first of the data area. This one
        // sector holds 16 entries of 32 bytes.
        const Block root = ReadImage(image.path(), dataStart, 512);
        uint32_t cluster = 0;
        for (size_t at = 0; at + 32 <= root.size(); at += 32) {
            // A directory entry stores the name without its dot, as eight characters padded with
            // blanks and three for the extension. That explains the blank after TBK5100 and the
            // length of 11.
            if (std::memcmp(root.data() + at, "TBK5100 FRC", 11) == 0) {
                // The first cluster is split in the entry: its upper 16 bits are at offset 20 and
                // its lower 16 bits at 26.
                cluster =
                    uint32_t{card::GetU16(root.data() + at + 20)} << 16 | card::GetU16(root.data() + at + 26);
            }
        }
        // Cluster 2 is taken by the root directory, so a file starts at 3 or later. A 0 means the
        // entry was not found, and the patch below would then hit the start of the FAT.
        ASSERT_GE(cluster, 3u);
        uint8_t next[4];
        // In the loop case the cluster becomes its own successor. 0x0FFFFF00 lies far beyond the
        // last cluster but below 0x0FFFFFF8, where FAT32's end marks begin, so it is a link out of
        // the volume and not an end.
        card::PutU32(next, c.loop ? cluster : 0x0FFFFF00);
        // Both FATs get the same entry, because copies that disagree would be a different kind of
        // damage. A FAT32 entry is four bytes long, hence cluster * 4.
        for (uint64_t fat = 0; fat < 2; ++fat) {
            ASSERT_TRUE(PatchImage(image.path(), reserved * 512 + fat * fatBytes + cluster * 4,
                                   Block(std::begin(next), std::end(next))));
        }
        // Taken after the damage was done, so the comparisons below show only what Apply changed.
        // With -n, fsck.fat reports without repairing anything.
        const std::string fsckBefore = RunCommand("fsck.fat -n " + image.string()).output;
        const uint64_t before = ImageChecksum(image.path());

        // The file itself reads; the write that would free its chain is refused.
        auto toolBox = OpenToolBox(image.path());
        EXPECT_EQ(toolBox->LoadedBlock(), block);
        m_prompts.Clear();
        QTest::mouseClick(toolBox->findChild<QPushButton*>(QStringLiteral("1156")), Qt::LeftButton);
        ASSERT_EQ(m_prompts.Ids(), std::vector<uint32_t>{kPcVolumeDamaged});
        EXPECT_NE(m_prompts.Prompts()[0].text.find(image.path().filename().string()), std::string::npos);
        EXPECT_EQ(ImageChecksum(image.path()), before);
        EXPECT_EQ(RunCommand("fsck.fat -n " + image.string()).output, fsckBefore);
    }
}

// Raw values are checked twice: when text lands in the edit, and at Apply for those that came from
// the file. Values are stored in hundredths, so the final 1.25 and 2.00 are written as 125 and
// 200.
TEST_F(ToolBoxTest, RawLockValuesKeepTheirRangeAtInputAndAtApply) {
    ASSERT_TRUE(OutsideToolAvailable("mtype"));
    ScratchFile image("tbk-toolbox-settings-raw");
    ASSERT_TRUE(WriteCardImage(image.path(), {}));
    // Group 3 on its raw value 1.50; group 4 on a raw value beyond 2.00 that another program wrote.
    ASSERT_TRUE(PutFileOnCard(image.path(), MakeBlock({{3, 17}, {24, 150}, {4, 17}, {25, 250}})));
    auto toolBox = OpenToolBox(image.path());
    QLineEdit* edit = toolBox->SettingList()->RawValueEdit(3);
    ASSERT_EQ(edit->text(), "1.50");

    // Text that arrives over part of the text, or without a key, is checked as it lands.
    struct Case {
        const char* name;
        std::function<void()> enter;
        uint32_t message;
    };
    // The message depends on the text that results, not on the text inserted. Pasting over "50" in
    // 1.50 leaves 1.9.99 with two points and gives 222, pasting over everything leaves 9.99, which
    // is beyond 2.00, and gives 221, and letters give 189.
    const Case cases[] = {
        {"9.99 pasted over \"50\"",
         [&] {
             QApplication::clipboard()->setText(QStringLiteral("9.99"));
             edit->setSelection(2, 2);
             QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
         },
         222}, // "1.9.99"
        {"9.99 pasted over everything",
         [&] {
             QApplication::clipboard()->setText(QStringLiteral("9.99"));
             edit->selectAll();
             QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
         },
         221},
        {"abc from an input method",
         [&] {
             edit->selectAll();
             // A commit string enters the edit without a key event, so a check tied to key presses
             // alone would miss it.
             QInputMethodEvent commit;
             commit.setCommitString(QStringLiteral("abc"));
             QCoreApplication::sendEvent(edit, &commit);
         },
         189},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        edit->setText(QStringLiteral("1.50"));
        m_prompts.Clear();
        c.enter();
        EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{c.message});
        // A refused text is replaced by 2.00, the upper bound, in all three cases; the 1.50 from
        // before does not come back.
        EXPECT_EQ(edit->text(), "2.00");
    }

    // At Apply every raw value in use is checked: the one beyond 2.00 is put right
    // with its message and nothing is written, then the corrected list is.
    edit->setText(QStringLiteral("1.25"));
    const Block before = MtypeFile(image.path());
    m_prompts.Clear();
    // Group 3 is within its range at 1.25, so the single message comes from group 4, whose 250 was
    // loaded from the file and has not been through the input check.
    QTest::mouseClick(toolBox->findChild<QPushButton*>(QStringLiteral("1156")), Qt::LeftButton);
    EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{221});
    EXPECT_EQ(toolBox->SettingList()->RawValueEdit(4)->text(), "2.00");
    EXPECT_EQ(MtypeFile(image.path()), before);
    m_prompts.Clear();
    // The first click only corrected the list. Writing takes this second one, which finds both
    // values in range.
    QTest::mouseClick(toolBox->findChild<QPushButton*>(QStringLiteral("1156")), Qt::LeftButton);
    EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{kDeviceSettingFinished});
    const Block written = MtypeFile(image.path());
    // The length must be right before the single bytes below are read.
    ASSERT_EQ(written.size(), kSettingBlockBytes);
    EXPECT_EQ(written[3], 17);
    EXPECT_EQ(written[24], 125);
    EXPECT_EQ(written[4], 17);
    EXPECT_EQ(written[25], 200);
}
