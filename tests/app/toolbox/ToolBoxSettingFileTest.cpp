// The recorder's setting file through the ToolBox: loaded from the card, shown in
// the list, written back byte for byte, and read by mtools.
#include "CSettingCtrl.h"
#include "PcVolumeFile.h"
#include "ToolBoxFixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace {

constexpr uint32_t kDeviceSettingFinished = 309;
constexpr uint32_t kNoSettingFile = 219;
constexpr uint32_t kSettingFileDamaged = 471;

using Block = std::vector<uint8_t>;

// A block with the given bytes over a plain one; the text is "12:34".
Block MakeBlock(std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
    Block block(kSettingBlockBytes, 0);
    const uint8_t plain[24] = {0, 0, 1, 6, 6,  6,    0,    0, 0,  0,  0,  0,
                               1, 0, 0, 0, 21, 0x07, 0xF0, 6, 15, 10, 20, 30};
    std::copy(std::begin(plain), std::end(plain), block.begin());
    const char* text = "12:34";
    for (size_t i = 0; text[i] != '\0'; ++i) {
        block[kSettingTextOffset + 2 * i] = static_cast<uint8_t>(text[i]);
    }
    for (const auto& [offset, value] : bytes) {
        block[offset] = value;
    }
    return block;
}

bool PutFileOnCard(const std::filesystem::path& image, const Block& bytes) {
    CardOpenResult opened = OpenCardToolDevice(image.string(), CardAccess::ReadWrite);
    return opened.device &&
           WritePcVolumeRootFile(*opened.device, kSettingFileShortName, bytes) == PcFileStatus::Ok;
}

Block MtypeFile(const std::filesystem::path& image) {
    const CommandResult typed = RunCommand("mtype -i " + image.string() + "@@" +
                                           std::to_string(card::kPartition1Offset) + " ::TBK5100.FRC");
    EXPECT_EQ(typed.status, 0) << typed.output;
    return Block(typed.output.begin(), typed.output.end());
}

} // namespace

TEST_F(ToolBoxTest, SettingFileRoundTripsByteForByteInBothLanguages) {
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
            ScratchFile image("tbk-toolbox-settings");
            ASSERT_TRUE(WriteCardImage(image.path(), {}));
            ASSERT_TRUE(PutFileOnCard(image.path(), blocks[i]));
            auto toolBox = OpenToolBox(image.path());
            EXPECT_EQ(toolBox->LoadedBlock(), blocks[i]) << i;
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

TEST_F(ToolBoxTest, ListShowsWhatTheFileSays) {
    ScratchFile image("tbk-toolbox-settings-shown");
    ASSERT_TRUE(WriteCardImage(image.path(), {}));
    ASSERT_TRUE(
        PutFileOnCard(image.path(), MakeBlock({{3, 17}, {24, 150}, {4, 5}, {25, 150}, {9, 2}, {7, 1}})));
    auto toolBox = OpenToolBox(image.path());
    CSettingCtrl* list = toolBox->SettingList();
    EXPECT_EQ(list->RawValueEdit(3)->text(), QStringLiteral("1.50"));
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

TEST_F(ToolBoxTest, EnglishRecorderNeverWritesTheVoiceItLacks) {
    ScratchFile image("tbk-toolbox-settings-voice");
    ASSERT_TRUE(WriteCardImage(image.path(), {}));
    ASSERT_TRUE(PutFileOnCard(image.path(), MakeBlock({{15, 1}, {9, 0}})));
    auto toolBox = OpenToolBox(image.path());
    auto* sound = static_cast<QComboBox*>(toolBox->SettingList()->ValueControl(9));
    EXPECT_EQ(sound->count(), 3);
    // The English recorder's default sound, not the option at the voice's place.
    EXPECT_EQ(toolBox->BuildSettingBlock()[9], 1);
}

TEST_F(ToolBoxTest, MissingOrDamagedFilesAreReportedAndNothingIsApplied) {
    ScratchFile image("tbk-toolbox-settings-damaged");
    ASSERT_TRUE(WriteCardImage(image.path(), {}));
    m_prompts.Clear();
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
    EXPECT_EQ(Block(built.begin() + 17, built.begin() + 24), Block(7, 0));
}

TEST_F(ToolBoxTest, SaveOnACardWithoutPcVolumeIsReported) {
    ScratchFile image("tbk-toolbox-settings-novolume");
    ASSERT_TRUE(WriteCardImage(image.path(), {}));
    ASSERT_TRUE(PutFileOnCard(image.path(), MakeBlock({})));
    auto toolBox = OpenToolBox(image.path());
    // The card loses its MBR and its PC volume's boot sector.
    ASSERT_TRUE(PatchImage(image.path(), 0, Block(512, 0)));
    ASSERT_TRUE(PatchImage(image.path(), card::kPartition1Offset, Block(512, 0)));
    m_prompts.Clear();
    EXPECT_FALSE(toolBox->SaveSettingFile());
    EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{184});
}

TEST_F(ToolBoxTest, MountedCardIsReadAndWrittenThroughItsMountPoint) {
    const std::filesystem::path mount = m_config / "mounted-card";
    std::filesystem::create_directories(mount);
    CardDrive drive;
    drive.displayText = "/dev/sdq  31.9 GB";
    drive.devicePath = "/dev/sdq";
    drive.mountPoint = mount.string();
    ToolBoxHooks hooks = Hooks();
    hooks.listDrives = [&] { return std::vector<CardDrive>{drive}; };
    m_openedDrives.clear();
    m_prompts.Clear();
    {
        CFormatDlg toolBox(hooks);
        toolBox.OnInitDialog();
        EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{kNoSettingFile});
    }
    // The recorder wrote its file in upper case.
    const Block block = MakeBlock({{0, 1}, {16, 3}});
    std::ofstream(mount / "TBK5100.FRC", std::ios::binary)
        .write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    CFormatDlg toolBox(hooks);
    toolBox.OnInitDialog();
    EXPECT_EQ(toolBox.LoadedBlock(), block);
    static_cast<QComboBox*>(toolBox.SettingList()->ValueControl(2))->setCurrentIndex(2);
    m_prompts.Clear();
    ASSERT_TRUE(toolBox.SaveSettingFile());
    std::ifstream in(mount / "TBK5100.FRC", std::ios::binary);
    const Block written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Block expected = block;
    expected[2] = 2;
    EXPECT_EQ(written, expected);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mount), {}), 1); // no temporary left
    // A volume that went away is reported.
    std::filesystem::remove_all(mount);
    m_prompts.Clear();
    EXPECT_FALSE(toolBox.SaveSettingFile());
    EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{184});
}
