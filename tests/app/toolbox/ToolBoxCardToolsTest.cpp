// The ToolBox's card tools on sparse card images: format, PC-format restore, speed
// test, firmware, device options and time zone, and the single worker.
#include "CardLayout.h"
#include "FirmwareImage.h"
#include "KVEngine.h"
#include "OutsideTool.h"
#include "QDiskSystem.h"
#include "ToolBoxFixture.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <future>

namespace {

// String ids of the messages that end or refuse a tool. The tests compare them with the recorder's
// ids, where the question, if there was one, comes first.
constexpr uint32_t kFormatFinished = 306;
constexpr uint32_t kDeviceSettingFinished = 309;
constexpr uint32_t kFirmwareFinished = 312;
constexpr uint32_t kInvalidFile = 313;
constexpr uint32_t kDiskMissing = 314;
constexpr uint32_t kRestoreFinished = 323;
constexpr uint32_t kSelectDisk = 304;
constexpr uint32_t kFormatCardGone = 2402;
constexpr uint32_t kNotRecorderCard = 2403;
constexpr uint32_t kCardJobBusyText = 2405;

// A firmware file of `length` bytes; `valid` puts the region's word sum where the
// card tool looks for it.
std::filesystem::path WriteFirmware(const ScratchFile& file, size_t length, bool valid) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) {
        // The pattern runs 7, 38, 69 and so on, and goes through all 256 byte values before it
        // repeats, so the written area differs clearly from an empty one.
        bytes[i] = static_cast<uint8_t>(i * 31 + 7);
    }
    // The stream is a temporary that closes at the end of this statement. The file is therefore
    // complete on disk before the checksum below reads it back.
    std::ofstream(file.path(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const uint32_t region = CFormatDlg::FirmwareChecksum(file.string(), 1);
    // One more than the right sum is enough to fail the check, while the rest of the file stays
    // the same as in the valid case.
    const uint32_t stored = valid ? region : region + 1;
    uint8_t at[4];
    card::PutU32(at, stored);
    PatchImage(file.path(), 0xFFC, {at[0], at[1], at[2], at[3]});
    return file.path();
}

// Folds the bytes from the first firmware area up to partition 2 into one number. A result means
// something only beside another from this function, taken before or after a tool ran.
uint64_t FirmwareAreaChecksum(const std::filesystem::path& image) {
    const std::vector<uint8_t> area =
        ReadImage(image, card::kFirmwareArea1, card::kPartition2Offset - card::kFirmwareArea1);
    uint64_t hash = 1469598103934665603ull;
    for (uint8_t b : area) {
        hash = (hash ^ b) * 1099511628211ull;
    }
    return hash;
}

} // namespace

// Runs a whole format on an image: the question, the refusals while the tool works, the closing of
// the ToolBox, and then the card itself, checked by outside programs and by the program's own
// reader.
TEST_F(ToolBoxTest, FormatRefusesEveryWayOutWhileItRunsThenEndsTheProgram) {
    for (const char* tool : {"fsck.fat", "mdir"}) {
        ASSERT_TRUE(OutsideToolAvailable(tool)) << tool << " is missing: run scripts/install-deps.sh";
    }
    ScratchFile image("tbk-toolbox-format");
    ASSERT_TRUE(MakeSparseImage(image.path(), 0x1000000)); // 8 GiB
    auto toolBox = OpenToolBox(image.path());
    m_prompts.Clear();
    // Without a scripted Yes the recorder would answer No and the format would not start.
    m_prompts.AnswerNext(PromptAnswer::Yes);
    toolBox->OnFormatCard();
    // The question named the card before anything was written.
    ASSERT_FALSE(m_prompts.Prompts().empty());
    EXPECT_TRUE(m_prompts.Prompts()[0].question);
    EXPECT_NE(m_prompts.Prompts()[0].text.find(image.path().filename().string()), std::string::npos);
    EXPECT_EQ(m_sourceCloses, 1);
    ASSERT_TRUE(toolBox->ToolRunning());

    // Until its end message is handled, nothing ends the ToolBox or starts a second tool.
    SendKey(toolBox.get(), Qt::Key_Escape);
    SendKey(toolBox.get(), Qt::Key_Return);
    toolBox->close();
    toolBox->reject();
    EXPECT_TRUE(toolBox->isVisible());
    EXPECT_FALSE(toolBox->findChild<QPushButton*>(QStringLiteral("1029"))->isEnabled());
    EXPECT_FALSE(toolBox->findChild<QWidget*>(QStringLiteral("1152"))->isEnabled());
    // No answer is left in the script at this point; both calls must leave the running format as
    // it is.
    toolBox->OnSpeedTest();
    toolBox->OnRemoveFormat();
    EXPECT_TRUE(toolBox->ToolRunning());

    // The wait has to process events, since the end message reaches the ToolBox through the event
    // loop.
    ASSERT_TRUE(WaitWithEvents([&] { return toolBox->FormatDone(); }));
    EXPECT_TRUE(HasPrompt(m_prompts, kFormatFinished));
    EXPECT_FALSE(toolBox->isVisible());
    EXPECT_EQ(toolBox->result(), QDialog::Accepted);
    EXPECT_EQ(m_exits, 1);
    EXPECT_EQ(m_openedDrives, std::vector<std::string>{image.string()});

    // Partition 1 holds only the recorder's label remark; partition 2 only what its layout causes.
    ScratchFile partition1("tbk-toolbox-p1");
    // fsck.fat expects a volume to start at the first byte of its file, so each partition is
    // copied out of the card image before it is checked.
    ASSERT_TRUE(ExtractSparseRange(image.path(), card::kPartition1Offset,
                                   uint64_t{card::kPartition1TotalSectors} * 512, partition1.path()));
    const CommandResult fsck1 = RunCommand("fsck.fat -n " + partition1.string());
    // Complaints that the layout is known to cause are filtered out. Comparing the rest with an
    // empty list makes a failure print the unexpected lines themselves.
    EXPECT_EQ(UnexpectedFsckComplaints(fsck1.output, PcVolumeFsckRemarks()), std::vector<std::string>{})
        << fsck1.output;
    ScratchFile partition2("tbk-toolbox-p2");
    // The length is what remains after the first 0x100000 sectors: 0xF00000 sectors of 512 bytes,
    // or 7.5 GiB.
    ASSERT_TRUE(ExtractSparseRange(image.path(), card::kPartition2Offset, (0x1000000ull - 0x100000) * 512,
                                   partition2.path()));
    const CommandResult fsck2 = RunCommand("fsck.fat -n " + partition2.string());
    EXPECT_EQ(UnexpectedFsckComplaints(fsck2.output, RecorderVolumeFsckRemarks()), std::vector<std::string>{})
        << fsck2.output;
    for (uint64_t offset : {card::kPartition1Offset, card::kPartition2Offset}) {
        // The mtools take a byte offset after "@@", so mdir can read a partition in place, without
        // a copy.
        const CommandResult dir =
            RunCommand("mdir -b -i " + image.string() + "@@" + std::to_string(offset) + " ::");
        EXPECT_EQ(dir.status, 0) << dir.output;
    }
    // A readable directory is not enough: partition 2 must also list this recording file, which
    // the format creates.
    EXPECT_NE(
        RunCommand("mdir -b -i " + image.string() + "@@" + std::to_string(card::kPartition2Offset) + " ::")
            .output.find("PICT0059.AVI"),
        std::string::npos);
    // The last judge is the program's own reader, which has to accept the new card.
    QDiskSystem reader;
    EXPECT_EQ(reader.Init(image.string()), kCardOk);
    reader.CloseAll();
}

// Unlike the recorder format, the restore leaves a volume that starts at the first byte of the
// card. fsck.fat can therefore run on the image directly, and no complaint is excused.
TEST_F(ToolBoxTest, RestoreGivesAPlainFat32AndEndsTheProgram) {
    ASSERT_TRUE(OutsideToolAvailable("fsck.fat"));
    ScratchFile image("tbk-toolbox-restore");
    ASSERT_TRUE(WriteCardImage(image.path(), {}));
    auto toolBox = OpenToolBox(image.path());
    m_prompts.Clear();
    m_prompts.AnswerNext(PromptAnswer::Yes);
    toolBox->findChild<QPushButton*>(QStringLiteral("1030"))->click();
    ASSERT_TRUE(toolBox->ToolRunning());
    ASSERT_TRUE(WaitWithEvents([&] { return toolBox->FormatDone(); }));
    EXPECT_TRUE(HasPrompt(m_prompts, kRestoreFinished));
    EXPECT_EQ(m_exits, 1);
    const CommandResult fsck = RunCommand("fsck.fat -n " + image.string());
    EXPECT_EQ(fsck.status, 0) << fsck.output;
    EXPECT_EQ(UnexpectedFsckComplaints(fsck.output, {}), std::vector<std::string>{}) << fsck.output;
}

// Covers two ways for a tool not to start: the question answered with No, and no drive selected.
// The checksum at the end covers both.
TEST_F(ToolBoxTest, NoAnswerOrNoDriveLeavesTheCardAlone) {
    ScratchFile image("tbk-toolbox-no");
    ASSERT_TRUE(WriteCardImage(image.path(), {}));
    const uint64_t before = ImageChecksum(image.path());
    auto toolBox = OpenToolBox(image.path());
    m_prompts.Clear();
    m_prompts.AnswerNext(PromptAnswer::No);
    toolBox->OnFormatCard();
    EXPECT_FALSE(toolBox->ToolRunning());
    EXPECT_TRUE(toolBox->findChild<QPushButton*>(QStringLiteral("1029"))->isEnabled());

    // Index -1 clears the selection. Each of the two tools then shows one message asking for a
    // disk, and no question comes before it.
    toolBox->findChild<QComboBox*>(QStringLiteral("1049"))->setCurrentIndex(-1);
    m_prompts.Clear();
    toolBox->OnFormatCard();
    toolBox->OnSpeedTest();
    EXPECT_EQ(m_prompts.Ids(), (std::vector<uint32_t>{kSelectDisk, kSelectDisk}));
    EXPECT_TRUE(toolBox->isEnabled());
    EXPECT_EQ(ImageChecksum(image.path()), before);
}

TEST_F(ToolBoxTest, SpeedTestShowsBothFiguresAndLeavesTheCardAsItWas) {
    ScratchFile image("tbk-toolbox-speed");
    ASSERT_TRUE(WriteCardImage(image.path(), {}));
    const uint64_t before = ImageChecksum(image.path());
    auto toolBox = OpenToolBox(image.path());
    m_prompts.Clear();
    toolBox->findChild<QPushButton*>(QStringLiteral("1133"))->click();
    // The speed test disables the ToolBox as a whole, and it must be enabled again once the tool
    // has ended.
    EXPECT_FALSE(toolBox->isEnabled());
    ASSERT_TRUE(WaitWithEvents([&] { return !toolBox->ToolRunning(); }));
    EXPECT_TRUE(toolBox->isEnabled());
    EXPECT_TRUE(toolBox->isVisible());
    EXPECT_FALSE(toolBox->findChild<QWidget*>(QStringLiteral("1061"))->isVisible());
    ASSERT_EQ(m_prompts.Prompts().size(), 1u);
    const std::string& text = m_prompts.Prompts()[0].text;
    EXPECT_NE(text.find("Read speed :"), std::string::npos) << text;
    EXPECT_NE(text.find("Write speed :"), std::string::npos) << text;
    EXPECT_GT(toolBox->LastSpeedFigures().readKiBPerSecond, 0.0);
    EXPECT_GT(toolBox->LastSpeedFigures().writeKiBPerSecond, 0.0);
    // The test measures writing too, so an equal checksum shows that the card's contents came
    // through it unchanged.
    EXPECT_EQ(ImageChecksum(image.path()), before);

    // A file that is no card: the card's name in the message, the ToolBox idle again.
    ScratchFile notACard("tbk-toolbox-notcard");
    // 100 sectors are 51,200 bytes, far too few for a card.
    ASSERT_TRUE(MakeSparseImage(notACard.path(), 100));
    toolBox->SelectCardImage(notACard.string());
    m_prompts.Clear();
    toolBox->OnSpeedTest();
    ASSERT_TRUE(WaitWithEvents([&] { return !toolBox->ToolRunning(); }));
    ASSERT_EQ(m_prompts.Ids(), std::vector<uint32_t>{kDiskMissing});
    EXPECT_NE(m_prompts.Prompts()[0].text.find(notACard.path().filename().string()), std::string::npos);
    EXPECT_TRUE(toolBox->isEnabled());
}

TEST_F(ToolBoxTest, FirmwareIsRefusedBeforeAnyWriteOrWrittenWhenItPasses) {
    ScratchFile image("tbk-toolbox-firmware");
    ASSERT_TRUE(WriteCardImage(image.path(), {}));
    const uint64_t before = FirmwareAreaChecksum(image.path());
    // The allowed lengths run from 655,360 to 8,388,096 bytes, both included. The first two cases
    // miss a limit by one byte. The third has a good length but a wrong sum, and the fourth passes
    // both checks. The case that writes has to stay last: the firmware area is compared with a
    // checksum taken once before the loop, so a refused case after it would look like a write.
    struct Case {
        size_t length;
        bool valid;
        bool written;
    } cases[] = {
        {655359, true, false},  // one byte short of the smallest image
        {8388097, true, false}, // one byte over the largest
        {655360, false, false}, // the card tool's own check fails
        {655360 + 100, true, true},
    };
    for (const Case& c : cases) {
        // Each round gets its own file and ToolBox, because a ToolBox that got past the length
        // check is closed afterwards.
        ScratchFile firmware("tbk-toolbox-fw");
        WriteFirmware(firmware, c.length, c.valid);
        ToolBoxHooks hooks = Hooks();
        // The hook takes the place of the file dialog, which would otherwise wait for a user.
        hooks.chooseFirmwareFile = [&](QWidget*) { return firmware.string(); };
        auto toolBox = OpenToolBox(image.path(), hooks);
        m_prompts.Clear();
        m_prompts.AnswerNext(PromptAnswer::Yes);
        toolBox->findChild<QPushButton*>(QStringLiteral("1103"))->click();
        const std::vector<uint32_t> ids = m_prompts.Ids();
        // Each case shows two prompts, the question first and the outcome second, so the outcome
        // is at index 1.
        ASSERT_EQ(ids.size(), 2u) << c.length;
        EXPECT_EQ(ids[1], c.written ? kFirmwareFinished : kInvalidFile) << c.length;
        EXPECT_EQ(FirmwareAreaChecksum(image.path()) != before, c.written) << c.length;
        // Only a file refused by its length keeps the ToolBox open.
        EXPECT_EQ(toolBox->isVisible(), c.length < 655360 || c.length > 8388096) << c.length;
    }
}

TEST_F(ToolBoxTest, DeviceOptionsAndTimeZoneReachTheSettingsSector) {
    ScratchFile image("tbk-toolbox-options");
    card::KvfsLayout layout;
    ASSERT_TRUE(WriteCardImage(image.path(), {}, &layout));
    // Where the settings lie depends on the layout of the card, so the address comes from the
    // layout that WriteCardImage filled in.
    const uint64_t sector = layout.RootClusterAddress() + card::kSettingsOffset;
    auto toolBox = OpenToolBox(image.path());
    toolBox->findChild<QComboBox*>(QStringLiteral("1026"))->setCurrentIndex(1); // PAL
    toolBox->findChild<QComboBox*>(QStringLiteral("1097"))->setCurrentIndex(0); // 720P
    m_prompts.Clear();
    toolBox->OnWriteDeviceSetting();
    EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{kDeviceSettingFinished});
    // The sector is read from the image file itself, so the check does not rely on what the
    // ToolBox believes it wrote.
    std::vector<uint8_t> bytes = ReadImage(image.path(), sector, 512);
    EXPECT_EQ(bytes[card::kSettingsOption3Flag], 1);
    EXPECT_EQ(bytes[card::kSettingsOption1Flag], 1);
    EXPECT_EQ(bytes[card::kSettingsOptionsValid], 'U');

    // The hours are the entry's index less 12: entry 21 gives 9, entry 12 gives 0 and entry 0
    // gives -12.
    for (const auto& [entry, hours] : {std::pair{21, 9}, std::pair{0, -12}, std::pair{12, 0}}) {
        toolBox->findChild<QComboBox*>(QStringLiteral("1117"))->setCurrentIndex(entry);
        m_prompts.Clear();
        toolBox->OnWriteTimeZone();
        EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{kDeviceSettingFinished}) << entry;
        bytes = ReadImage(image.path(), sector, 512);
        EXPECT_EQ(bytes[card::kSettingsTimeZoneValid], 'U');
        // The offset is stored as a signed byte, -12 as 0xF4. Without the cast it would compare as
        // 244.
        EXPECT_EQ(static_cast<int8_t>(bytes[card::kSettingsTimeZoneHours]), hours);
    }
}

TEST_F(ToolBoxTest, OnlyRemovableDisksAndChosenImagesAreOffered) {
    // A system whose only disks are a fixed one and a removable one.
    const std::filesystem::path sys = UniqueTempPath("tbk-toolbox-sys");
    // Imitates the block device directory of Linux, where "removable" holds 0 or 1 and "size"
    // counts sectors of 512 bytes. 62333952 sectors are about 29.7 GiB, so the two disks differ
    // only in being removable or not.
    for (const auto& [name, removable] : {std::pair{"sdz", "0"}, std::pair{"sdy", "1"}}) {
        std::filesystem::create_directories(sys / name);
        std::ofstream(sys / name / "removable") << removable << "\n";
        std::ofstream(sys / name / "size") << "62333952\n";
    }
    ScratchFile image("tbk-toolbox-drives");
    ASSERT_TRUE(WriteCardImage(image.path(), {}));
    ToolBoxHooks hooks = Hooks();
    hooks.listDrives = [&] { return ListCardDrives(sys); };
    hooks.chooseImageFile = [&](QWidget*) { return image.string(); };
    m_openedDrives.clear();
    CFormatDlg toolBox(hooks);
    // The dialog is made directly here, so its initialisation has to be called by hand before the
    // combo box has entries.
    toolBox.OnInitDialog();
    auto* combo = toolBox.findChild<QComboBox*>(QStringLiteral("1049"));
    ASSERT_EQ(combo->count(), 2); // the removable disk and the image choice
    EXPECT_EQ(toolBox.SelectedDrive()->devicePath, "/dev/sdy");
    // Choosing the last entry asks for an image file and offers it as a drive.
    combo->setCurrentIndex(1);
    // Qt sends activated() only for a choice made by the user, not for setCurrentIndex(), so the
    // test has to emit it.
    emit combo->activated(1);
    ASSERT_NE(toolBox.SelectedDrive(), nullptr);
    EXPECT_EQ(toolBox.SelectedDrive()->devicePath, image.string());
    EXPECT_TRUE(toolBox.SelectedDrive()->isImage);
    std::filesystem::remove_all(sys);
}

// A card of exactly the minimum size is still refused. The failure shows two messages after the
// question and ends the program just as a finished format does, but the card keeps its contents.
TEST_F(ToolBoxTest, FormatOfASmallCardFailsWithBothMessagesAndStillEnds) {
    ScratchFile image("tbk-toolbox-small");
    ASSERT_TRUE(MakeSparseImage(image.path(), card::kMinCardSectors)); // exactly 2 GiB
    const uint64_t before = ImageChecksum(image.path());
    auto toolBox = OpenToolBox(image.path());
    m_prompts.Clear();
    m_prompts.AnswerNext(PromptAnswer::Yes);
    toolBox->OnFormatCard();
    ASSERT_TRUE(WaitWithEvents([&] { return toolBox->FormatDone(); }));
    const std::vector<uint32_t> ids = m_prompts.Ids();
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[1], 332u);
    EXPECT_EQ(ids[2], 328u);
    EXPECT_EQ(m_exits, 1);
    EXPECT_EQ(ImageChecksum(image.path()), before);
}

TEST_F(ToolBoxTest, FirmwareIsWrittenOnlyToACardInTheRecordersLayout) {
    // A 3 GiB disk of someone else's data, as a USB stick would be.
    ScratchFile disk("tbk-toolbox-plain-disk");
    // The size is in sectors: 3 << 21 is 6,291,456, times 512 bytes gives 3 GiB. That is above the
    // 2 GiB at which a format fails, so size is not what sets this disk apart.
    ASSERT_TRUE(MakeSparseImage(disk.path(), 3ull << 21));
    for (uint64_t at : {card::kFirmwareArea1, card::kFirmwareArea2}) {
        // Both firmware areas get recognisable data, so that writing to either one would change
        // the checksum.
        ASSERT_TRUE(PatchImage(disk.path(), at, std::vector<uint8_t>(4096, 0x5A)));
    }
    const uint64_t before = ImageChecksum(disk.path());
    ScratchFile firmware("tbk-toolbox-fw-plain");
    // The file has a good length and a right sum, which leaves the disk's layout as the only
    // ground for refusal.
    WriteFirmware(firmware, 655360 + 100, true);
    ToolBoxHooks hooks = Hooks();
    hooks.chooseFirmwareFile = [&](QWidget*) { return firmware.string(); };
    auto toolBox = OpenToolBox(disk.path(), hooks);
    m_prompts.Clear();
    m_prompts.AnswerNext(PromptAnswer::Yes);
    QTest::mouseClick(toolBox->findChild<QPushButton*>(QStringLiteral("1103")), Qt::LeftButton);
    // The refusal comes after the question was answered with Yes, so even a confirmed write does
    // not reach a foreign disk.
    ASSERT_EQ(m_prompts.Ids(), (std::vector<uint32_t>{311, kNotRecorderCard}));
    const std::string name = disk.path().filename().string();
    EXPECT_NE(m_prompts.Prompts()[0].text.find(name), std::string::npos) << "the question names the device";
    EXPECT_NE(m_prompts.Prompts()[1].text.find(name), std::string::npos);
    EXPECT_EQ(ImageChecksum(disk.path()), before);
    EXPECT_TRUE(toolBox->isVisible());
}

// A missing card is treated differently from a format that fails on the card: here the program
// does not exit, FormatDone stays false and the ToolBox remains open for another try.
TEST_F(ToolBoxTest, FormatOfACardThatWentAwaySaysSoAndTheProgramGoesOn) {
    ScratchFile image("tbk-toolbox-gone");
    ASSERT_TRUE(MakeSparseImage(image.path(), 0x1000000));
    auto toolBox = OpenToolBox(image.path());
    // The image must exist while the ToolBox opens, so that it can be selected, and be gone before
    // the button is pressed.
    std::filesystem::remove(image.path()); // the card is pulled after it was chosen
    m_prompts.Clear();
    m_prompts.AnswerNext(PromptAnswer::Yes);
    QTest::mouseClick(toolBox->findChild<QPushButton*>(QStringLiteral("1029")), Qt::LeftButton);
    ASSERT_TRUE(WaitWithEvents([&] { return !toolBox->ToolRunning(); }));
    ASSERT_EQ(m_prompts.Ids(), (std::vector<uint32_t>{308, kFormatCardGone}));
    EXPECT_NE(m_prompts.Prompts()[1].text.find(image.path().filename().string()), std::string::npos);
    EXPECT_EQ(m_exits, 0);
    EXPECT_FALSE(toolBox->FormatDone());
    EXPECT_TRUE(toolBox->isVisible());
    // After the message the controls that a running format disables must be usable again, and
    // widget 1061 hidden.
    EXPECT_TRUE(toolBox->findChild<QPushButton*>(QStringLiteral("1029"))->isEnabled());
    EXPECT_TRUE(toolBox->findChild<QWidget*>(QStringLiteral("1152"))->isEnabled());
    EXPECT_FALSE(toolBox->findChild<QWidget*>(QStringLiteral("1061"))->isVisible());
}

TEST_F(ToolBoxTest, ClosingTheToolBoxNeverWaitsForItsTool) {
    // The close box during a speed test, or a program that ends all its dialogs,
    // stops the test; the ToolBox closes once it has.
    ScratchFile image("tbk-toolbox-close-speed");
    ASSERT_TRUE(WriteCardImage(image.path(), {}));
    const uint64_t before = ImageChecksum(image.path());
    // The first round goes through close(), the second through reject(). Both must stop the speed
    // test, whereas a running format refuses them.
    for (const bool closeBox : {true, false}) {
        SCOPED_TRACE(closeBox ? "close box" : "dialogs ended");
        auto toolBox = OpenToolBox(image.path());
        m_prompts.Clear();
        QTest::mouseClick(toolBox->findChild<QPushButton*>(QStringLiteral("1133")), Qt::LeftButton);
        // Makes sure that the test is really under way; otherwise the ToolBox would simply close
        // and nothing would be shown about stopping.
        ASSERT_TRUE(toolBox->ToolRunning());
        if (closeBox) {
            toolBox->close();
        } else {
            toolBox->reject();
        }
        ASSERT_TRUE(WaitWithEvents([&] { return !toolBox->ToolRunning(); }));
        EXPECT_FALSE(toolBox->isVisible());
        // The result is Accepted in both rounds, even where reject() was the call that ended the
        // dialog.
        EXPECT_EQ(toolBox->result(), QDialog::Accepted);
        EXPECT_TRUE(m_prompts.Prompts().empty()) << "a stopped test has no figures to show";
        // Stopping early must not leave test data behind: the card has to match its first state
        // after either round.
        EXPECT_EQ(ImageChecksum(image.path()), before);
    }

    // A ToolBox that goes away during a format leaves it to end in the background,
    // where it reports as usual and ends the program.
    ScratchFile card("tbk-toolbox-close-format");
    ASSERT_TRUE(MakeSparseImage(card.path(), 0x1000000)); // 8 GiB
    QWidget window;
    m_openedDrives = {card.string()};
    auto toolBox = std::make_unique<CFormatDlg>(Hooks(), &window);
    toolBox->OnInitDialog();
    toolBox->show();
    m_prompts.Clear();
    m_prompts.AnswerNext(PromptAnswer::Yes);
    QTest::mouseClick(toolBox->findChild<QPushButton*>(QStringLiteral("1029")), Qt::LeftButton);
    ASSERT_TRUE(toolBox->ToolRunning());
    // Destroys the ToolBox in the middle of the format. The run has to live on without it, so from
    // here on its state can be read only through the static count of CardToolRun.
    toolBox.reset();
    EXPECT_EQ(CardToolRun::Running(), 1) << "the ToolBox went without waiting for the format";
    // Wait for the count to reach zero before looking at the prompts and the image, because the
    // format is still writing until then.
    ASSERT_TRUE(WaitWithEvents([] { return CardToolRun::Running() == 0; }));
    EXPECT_EQ(m_prompts.Ids(), (std::vector<uint32_t>{308, kFormatFinished}));
    EXPECT_EQ(m_exits, 1);
    QDiskSystem reader;
    EXPECT_EQ(reader.Init(card.string()), kCardOk);
    reader.CloseAll();
}

namespace {

// A play list whose first GPS read holds the KML job until released.
class HeldPlayList : public CardJobPlayList {
public:
    uint32_t EntryCount() const override { return 1; }
    bool GetClip(uint32_t, int, CardJobClip&) const override { return false; }
    void SetFrameCount(uint32_t, int, uint32_t) override {}
    bool HasFirstPlayer() const override { return true; }
    bool ReadGpsRecords(uint32_t, std::vector<uint8_t>&) override {
        // Tells the test that the job has got this far, then blocks the job's thread. A promise
        // can be set only once, so a second read through the same play list would throw.
        reached.set_value();
        released.wait();
        return false;
    }

    std::promise<void> reached;
    // Has to be assigned before the job starts, since waiting on a future without a shared state
    // is undefined.
    std::shared_future<void> released;
};

} // namespace

// Holds a list job in the middle of its work, asks for two tools that must both be refused, then
// lets the job end and shows that a tool starts again.
TEST_F(ToolBoxTest, AToolAskedWhileAListJobRunsIsRefusedAndLeavesTheJobAlone) {
    ScratchFile image("tbk-toolbox-busy");
    ASSERT_TRUE(WriteCardImage(image.path(), {}));
    const uint64_t before = ImageChecksum(image.path());
    HeldPlayList playList;
    std::promise<void> release;
    playList.released = release.get_future().share();
    // The engine is given the address of a local object, so the play list has to outlive the job
    // and be taken away from the engine before this test returns.
    m_engine->Worker().SetPlayList(&playList);
    const std::filesystem::path track = UniqueTempPath("tbk-toolbox-busy-track");
    GroupJobRecord record{};
    record.clipCount = 1;
    const std::string out = track.string();
    // The copy brings no terminating zero. The zeroed record supplies it, as long as the path is
    // shorter than the array.
    std::copy(out.begin(), out.end(), record.outputPath);
    ASSERT_TRUE(KV_RunGroupJob(m_engine, &record, 1, AVI_EVENT_KML_BY_GROUP));
    // Waits until the job is inside the held read. From here until the release it cannot finish,
    // so the checks below do not depend on timing.
    playList.reached.get_future().wait();

    auto toolBox = OpenToolBox(image.path());
    for (const char* button : {"1029", "1133"}) {
        SCOPED_TRACE(button);
        m_prompts.Clear();
        QTest::mouseClick(toolBox->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
        // The busy message is the only prompt, so the refusal comes before the question about the
        // card and before its source is closed.
        EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{kCardJobBusyText}) << "no question, no tool";
        EXPECT_FALSE(toolBox->ToolRunning());
        EXPECT_TRUE(toolBox->isEnabled());
        EXPECT_TRUE(toolBox->findChild<QPushButton*>(QStringLiteral("1029"))->isEnabled());
        EXPECT_FALSE(toolBox->findChild<QWidget*>(QStringLiteral("1061"))->isVisible());
    }
    EXPECT_EQ(m_sourceCloses, 0) << "the job's card stayed open";
    EXPECT_TRUE(KV_IsCardJobRunning(m_engine));

    // Once the job has ended, the tool runs.
    release.set_value();
    // The order matters: release the read, let the job end while events are handled, stop the
    // engine, and only then remove the play list that the job was using.
    ASSERT_TRUE(WaitWithEvents([&] { return !KV_IsCardJobRunning(m_engine); }));
    KV_StopEngine(m_engine);
    m_engine->Worker().SetPlayList(nullptr);
    m_prompts.Clear();
    // The same ToolBox and button that were refused before now run the test, so the refusal left
    // nothing blocked.
    QTest::mouseClick(toolBox->findChild<QPushButton*>(QStringLiteral("1133")), Qt::LeftButton);
    ASSERT_TRUE(WaitWithEvents([&] { return !toolBox->ToolRunning(); }));
    ASSERT_EQ(m_prompts.Prompts().size(), 1u);
    EXPECT_NE(m_prompts.Prompts()[0].text.find("Read speed :"), std::string::npos);
    EXPECT_EQ(ImageChecksum(image.path()), before);
    // The job was given a path without an extension; the file to clear away carries ".kml".
    std::filesystem::remove(track.string() + ".kml");
}
