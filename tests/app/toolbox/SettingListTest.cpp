// The device-setting table and its list control: rows, translations, input checks,
// the recorder-language sound options, defaults and the date and time pickers.
#include "CSettingCtrl.h"
#include "OptionalDateTimeEdit.h"
#include "ToolBoxFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <set>

namespace {

// String ids of the messages the edits raise, compared with the ids the prompt recorder noted.
constexpr uint32_t kInvalidValue = 189;
constexpr uint32_t kAtLeastHalf = 220;
constexpr uint32_t kAtMostTwo = 221;
constexpr uint32_t kTooLong = 222;

} // namespace

TEST(DeviceSettingTable, DescribesTheFortyThreeByteFile) {
    const DeviceSettingTable table;
    EXPECT_EQ(table.Rows().size(), 117u);
    std::set<int> groups;
    for (const DeviceSettingRow& row : table.Rows()) {
        groups.insert(row.group);
        // Comparing two conditions tests both directions: a row of group 7 is not offered, and a
        // row of another group is.
        EXPECT_EQ(row.offered == 0, row.group == 7);
    }
    EXPECT_EQ(groups.size(), 20u);
    EXPECT_EQ(table.SettingBlockSize(), kSettingBlockBytes);
}

// Language 1041 (Japanese) keeps the text, and another language gets the English pair, as 1031
// (German) shows. A text without a pair, such as NTSC, comes back as it was.
TEST(DeviceSettingTable, TextsAreJapaneseOrTheirEnglishPairs) {
    struct Case {
        uint16_t langId;
        const char* text;
        const char* shown;
    } cases[] = {
        {1041, "録音", "録音"},
        {1033, "録音", "sound recording"},
        {1031, "録音", "sound recording"},
        {1033, "+9:00", "+9:00"},
        {1033, "NTSC", "NTSC"},
        {1033, "値設定", "raw value"},
        {1033, "メインカメラのみ", "main camera only"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TranslateSettingTextFor(c.langId, c.text), c.shown) << c.text;
    }
}

TEST(DeviceSettingTable, ParsingStopsAtTheTextAndKeepsItsOwnCopy) {
    DeviceSettingTable table;
    // Five bytes more than a block needs, so the parser also has to cope with a longer buffer.
    std::vector<uint8_t> block(kSettingBlockBytes + 5, 0);
    block[9] = 2;
    block[kSettingTextOffset] = 'A';
    table.ParseSettingBlock(block.data(), block.size());
    block.assign(block.size(), 0xEE); // the caller's buffer changes or goes away
    for (const DeviceSettingRow& row : table.Rows()) {
        if (row.group == kSoundGroup) {
            // Byte 9 carries the sound value: with 2 stored there, the row of value 2 becomes
            // current and the group's other rows do not.
            EXPECT_EQ(row.current, row.value == 2 ? 1 : 0);
        }
        if (row.group == kTextGroup) {
            EXPECT_TRUE(row.hasText);
            EXPECT_EQ(row.text[0], 'A');
            EXPECT_EQ(row.text[1], 0);
        }
    }
    // A file that ends inside the text gives only the bytes it has.
    const std::vector<uint8_t> shortBlock(kSettingTextOffset + 3, 'B');
    // The block holds three text bytes, at indexes 0 to 2. Index 3 must therefore read as zero and
    // not as something from behind the buffer.
    table.ParseSettingBlock(shortBlock.data(), shortBlock.size());
    for (const DeviceSettingRow& row : table.Rows()) {
        if (row.group == kTextGroup) {
            EXPECT_EQ(row.text[2], 'B');
            EXPECT_EQ(row.text[3], 0);
        }
    }
}

// The table is declared before the list built from it, so it is destroyed after the list.
class SettingListTest : public ToolBoxTest {
protected:
    void SetUp() override {
        ToolBoxTest::SetUp();
        m_list = std::make_unique<CSettingCtrl>();
        m_list->resize(495, 310);
        m_list->Build(m_table, TranslateSettingText);
        m_list->show();
    }

    // The cast is unchecked: call this only for a group whose control is a combo box.
    QComboBox* Combo(int group) { return static_cast<QComboBox*>(m_list->ValueControl(group)); }

    DeviceSettingTable m_table;
    std::unique_ptr<CSettingCtrl> m_list;
};

TEST_F(SettingListTest, EveryGroupHasItsControlAndDefault) {
    EXPECT_EQ(m_list->rowCount(), 19);            // 20 groups, the vehicle type not offered
    EXPECT_EQ(m_list->ValueControl(7), nullptr);  // not offered
    EXPECT_EQ(Combo(2)->currentText(), "15 fps"); // default
    EXPECT_EQ(Combo(3)->count(), 18);             // 0-16 and the raw value
    EXPECT_EQ(Combo(16)->currentText(), "+9:00");
    EXPECT_EQ(Combo(16)->count(), 25);
    EXPECT_NE(qobject_cast<OptionalDateTimeEdit*>(m_list->ValueControl(kDateGroup)), nullptr);
    EXPECT_NE(qobject_cast<OptionalDateTimeEdit*>(m_list->ValueControl(kTimeGroup)), nullptr);
    EXPECT_EQ(static_cast<QLineEdit*>(m_list->ValueControl(kTextGroup))->text(), "00:00");
    EXPECT_EQ(m_list->item(0, 0)->text(), "view mode");
}

TEST_F(SettingListTest, RawValueEditAcceptsHalfToTwo) {
    // The combo has 18 entries, so index 17 is the last one, the raw value; choosing it brings up
    // the edit.
    Combo(3)->setCurrentIndex(17);
    QLineEdit* edit = m_list->RawValueEdit(3);
    EXPECT_TRUE(edit->isVisibleTo(m_list.get()));
    // Each case is typed into an empty edit. 2.5 is above the range and becomes 2.00, 0 is below
    // it and becomes 0.50. 1.255 lies within the range but has five characters, so it is refused
    // for its length and replaced by 2.00, while the four of 1.15 pass.
    struct Case {
        const char* typed;
        const char* result;
        std::vector<uint32_t> prompts;
    } cases[] = {
        {"2.5", "2.00", {kAtMostTwo}},   {"0", "0.50", {kAtLeastHalf}}, {"1.15", "1.15", {}},
        {"1x", "2.00", {kInvalidValue}}, {"1.255", "2.00", {kTooLong}},
    };
    for (const Case& c : cases) {
        // The edit is emptied before the recorder, so a prompt caused by the emptying cannot count
        // as one of this case.
        edit->clear();
        m_prompts.Clear();
        TypeText(edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.result)) << c.typed;
        EXPECT_EQ(m_prompts.Ids(), c.prompts) << c.typed;
    }
    // Pasting is checked when the edit is left; a level hides the edit again.
    edit->setText("1.25");
    // Changing the level takes the edit away while it still holds the pasted text.
    Combo(3)->setCurrentIndex(4);
    EXPECT_FALSE(edit->isVisibleTo(m_list.get()));
}

TEST_F(SettingListTest, TextEditTakesEightCharacters) {
    auto* edit = static_cast<QLineEdit*>(m_list->ValueControl(kTextGroup));
    edit->clear();
    m_prompts.Clear();
    TypeText(edit, QStringLiteral("abcdefgh"));
    EXPECT_EQ(edit->text(), "abcdefgh");
    // The ninth character does not just get dropped: the whole text is cleared and one message is
    // shown.
    TypeText(edit, QStringLiteral("i"));
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{kTooLong});
}

// Switching the recorder to English leaves three sound options instead of four and disables the
// controls of groups 6 and 8. Switching back must select the voice option again and not keep the
// beep.
TEST_F(SettingListTest, SoundOptionsFollowTheRecorderLanguage) {
    EXPECT_EQ(Combo(kSoundGroup)->count(), 4);
    Combo(kDeviceLanguageGroup)->setCurrentIndex(1); // English
    EXPECT_EQ(Combo(kSoundGroup)->count(), 3);
    EXPECT_EQ(Combo(kSoundGroup)->currentText(), "Beep sound");
    EXPECT_FALSE(m_list->ValueControl(6)->isEnabled());
    EXPECT_FALSE(m_list->ValueControl(8)->isEnabled());
    Combo(kDeviceLanguageGroup)->setCurrentIndex(0);
    EXPECT_EQ(Combo(kSoundGroup)->currentText(), "voice");
    EXPECT_TRUE(m_list->ValueControl(6)->isEnabled());
}

TEST_F(SettingListTest, DefaultsLeaveDateAndTimeAndEmptyTheText) {
    auto* date = static_cast<OptionalDateTimeEdit*>(m_list->ValueControl(kDateGroup));
    auto* time = static_cast<OptionalDateTimeEdit*>(m_list->ValueControl(kTimeGroup));
    // Ticking one picker ticks the other with the same value; unticking clears both.
    const QDateTime chosen(QDate(2031, 5, 6), QTime(7, 8, 9));
    // The value goes in before the tick, because the tick is what hands it to the other picker.
    date->SetValue(chosen);
    date->SetHasValue(true);
    EXPECT_TRUE(time->HasValue());
    EXPECT_EQ(time->Value(), chosen);
    // These settings are moved off their defaults so that SetDefaults has something to undo.
    Combo(2)->setCurrentIndex(0);
    Combo(kDeviceLanguageGroup)->setCurrentIndex(1);
    static_cast<QLineEdit*>(m_list->ValueControl(kTextGroup))->setText("x");
    m_list->SetDefaults();
    EXPECT_EQ(Combo(2)->currentText(), "15 fps");
    EXPECT_EQ(Combo(kDeviceLanguageGroup)->currentIndex(), 0);
    EXPECT_TRUE(static_cast<QLineEdit*>(m_list->ValueControl(kTextGroup))->text().isEmpty());
    EXPECT_TRUE(date->HasValue());
    EXPECT_EQ(date->Value(), chosen);
    // Bytes 17 to 23 hold the chosen moment: the year with its high byte first, 2031 = 0x07EF,
    // then month, day, hour, minute and second in one byte each.
    const std::vector<uint8_t> block = BuildSettingBlock(m_list->RowInfos(), {});
    EXPECT_EQ(std::vector<uint8_t>(block.begin() + 17, block.begin() + 24),
              (std::vector<uint8_t>{0x07, 0xEF, 5, 6, 7, 8, 9}));
    // The link also works from the time picker to the date picker.
    time->SetHasValue(false);
    EXPECT_FALSE(date->HasValue());
}
