// The card password: the windowless checks and the ToolBox's set, change and refusals.
#include "CDiskSystem.h"
#include "CardLayout.h"
#include "ToolBoxFixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Ids of the messages these tests expect in m_prompts. A refusal is recognised by its id, so the
// checks do not depend on the translated text.
constexpr uint32_t kInvalidPassword = 185;
constexpr uint32_t kPasswordFinished = 316;
constexpr uint32_t kEnterNewPassword = 317;
constexpr uint32_t kPasswordsDiffer = 319;
constexpr uint32_t kOldPasswordWrong = 320;
constexpr uint32_t kWrongPassword = 321;
constexpr uint32_t kDiskMissing = 314;

// The edits belong to the ToolBox they were found in. The pointers are invalid once it is
// destroyed, so a new ToolBox needs a new EditsOf().
struct PasswordEdits {
    QLineEdit* oldText;
    QLineEdit* newText;
    QLineEdit* confirm;
};

// Finds the edits by object name: 1024 takes the old password, 1025 the new one and 1033 its
// confirmation. The braces fill PasswordEdits by position, so the order here must match its
// members.
PasswordEdits EditsOf(CFormatDlg& toolBox) {
    return {toolBox.findChild<QLineEdit*>(QStringLiteral("1024")),
            toolBox.findChild<QLineEdit*>(QStringLiteral("1025")),
            toolBox.findChild<QLineEdit*>(QStringLiteral("1033"))};
}

} // namespace

// Takes one card through four states: no password, Ab1-.@_9, xyz, and no password again. Each
// stage starts from the card the stage before left behind, so they cannot be reordered. The static
// checks between them show whether the card itself changed.
TEST_F(ToolBoxTest, PasswordIsSetCheckedChangedAndRefused) {
    ScratchFile image("tbk-toolbox-password");
    ASSERT_TRUE(WriteCardImage(image.path(), {}));
    const CardDrive card = CardDriveForImage(image.string());

    // A card without a password: any password passes, the old-password edit is off.
    EXPECT_TRUE(CFormatDlg::IsCardPasswordOk(m_engine, image.string(), "anything"));
    {
        auto toolBox = OpenToolBox(image.path());
        PasswordEdits edits = EditsOf(*toolBox);
        EXPECT_FALSE(edits.oldText->isEnabled());
        m_prompts.Clear();
        // Only the new password is filled in at first, and the empty confirmation gives
        // kEnterNewPassword. Once it holds text that differs, abd against abc, the answer is
        // kPasswordsDiffer.
        edits.newText->setText("abc");
        toolBox->OnSetPassword();
        EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{kEnterNewPassword});
        edits.confirm->setText("abd");
        m_prompts.Clear();
        toolBox->OnSetPassword();
        EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{kPasswordsDiffer});
        // Both entries are equal, so the comparison passes and the blank is what gets refused.
        // This refusal empties the two edits.
        edits.newText->setText("a b");
        edits.confirm->setText("a b");
        m_prompts.Clear();
        toolBox->OnSetPassword();
        EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{kInvalidPassword});
        EXPECT_TRUE(edits.newText->text().isEmpty());
        EXPECT_TRUE(edits.confirm->text().isEmpty());

        // Typing stops at eight characters; Enter in an edit runs the command.
        TypeText(edits.newText, QStringLiteral("Ab1-.@_9x"));
        // Nine characters were typed, and the last one, x, was dropped.
        EXPECT_EQ(edits.newText->text(), QStringLiteral("Ab1-.@_9"));
        edits.confirm->setText(edits.newText->text());
        m_prompts.Clear();
        // The source may already have been closed before this point, so closes are compared with
        // their number before the key. Opens are compared with the total since the test began,
        // which must be exactly one.
        const int closesBefore = m_sourceCloses;
        SendKey(edits.confirm, Qt::Key_Return);
        EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{kPasswordFinished});
        EXPECT_GT(m_sourceCloses, closesBefore);
        EXPECT_EQ(m_sourceOpens, 1);
        // A successful change closes the ToolBox, while a refused one leaves it open, as the wrong
        // old password further down shows.
        EXPECT_FALSE(toolBox->isVisible());
        // No password text reaches a message.
        for (const PromptRequest& prompt : m_prompts.Prompts()) {
            EXPECT_EQ(prompt.text.find("Ab1-.@_9"), std::string::npos);
        }
    }
    EXPECT_TRUE(CFormatDlg::IsCardPasswordOk(m_engine, image.string(), "Ab1-.@_9"));
    EXPECT_FALSE(CFormatDlg::IsCardPasswordOk(m_engine, image.string(), ""));
    EXPECT_FALSE(CFormatDlg::IsPasswordAccepted(m_engine, image.string(), "wrong"));
    m_prompts.Clear();
    // Unlike a plain yes or no, this check also raises the message for the user. It takes the
    // CardDrive instead of the path and works with a null last argument, without a ToolBox.
    EXPECT_FALSE(CFormatDlg::CheckCardPassword(m_engine, card, "wrong", nullptr));
    EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{kWrongPassword});

    // A wrong old password is refused and empties every edit; the right one changes it.
    ToolBoxHooks hooks = Hooks();
    // Hands over the password the card has now. OpenToolBox takes the hooks by value, so the later
    // change to "xyz" does not reach a ToolBox opened before it.
    hooks.cardPassword = "Ab1-.@_9";
    {
        auto toolBox = OpenToolBox(image.path(), hooks);
        PasswordEdits edits = EditsOf(*toolBox);
        EXPECT_TRUE(edits.oldText->isEnabled());
        edits.oldText->setText("nope");
        edits.newText->setText("xyz");
        edits.confirm->setText("xyz");
        m_prompts.Clear();
        // Button 1000 leads to the same command as OnSetPassword(), so both ways in are covered.
        toolBox->findChild<QPushButton*>(QStringLiteral("1000"))->click();
        EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{kOldPasswordWrong});
        EXPECT_TRUE(edits.oldText->text().isEmpty() && edits.newText->text().isEmpty());
        EXPECT_TRUE(toolBox->isVisible());

        edits.oldText->setText("Ab1-.@_9");
        edits.newText->setText("xyz");
        edits.confirm->setText("xyz");
        m_prompts.Clear();
        toolBox->OnSetPassword();
        EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{kPasswordFinished});
    }
    EXPECT_TRUE(CFormatDlg::IsCardPasswordOk(m_engine, image.string(), "xyz"));
    // The replaced password must stop working too, otherwise the card would open with either.
    EXPECT_FALSE(CFormatDlg::IsCardPasswordOk(m_engine, image.string(), "Ab1-.@_9"));

    // Removing it: the old password and empty new ones.
    hooks.cardPassword = "xyz";
    {
        auto toolBox = OpenToolBox(image.path(), hooks);
        PasswordEdits edits = EditsOf(*toolBox);
        edits.oldText->setText("xyz");
        m_prompts.Clear();
        // Both new edits are empty and therefore equal. Together with the right old password this
        // removes the password instead of raising kEnterNewPassword.
        toolBox->OnSetPassword();
        EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{kPasswordFinished});
    }
    EXPECT_TRUE(CFormatDlg::IsCardPasswordOk(m_engine, image.string(), ""));
}

// A drive without a card gets different answers from the three checks. IsCardPasswordOk refuses
// it, IsPasswordAccepted lets the empty password pass, and CheckCardPassword reports a missing
// disk by its file name instead of a wrong password.
TEST_F(ToolBoxTest, ChecksOfADriveThatIsNoCard) {
    ScratchFile notACard("tbk-toolbox-nocard");
    ASSERT_TRUE(MakeSparseImage(notACard.path(), CardImageOptions::kSmallestCard)); // large enough, all zeros
    EXPECT_FALSE(CFormatDlg::IsCardPasswordOk(m_engine, notACard.string(), ""));
    EXPECT_TRUE(CFormatDlg::IsPasswordAccepted(m_engine, notACard.string(), ""));
    m_prompts.Clear();
    EXPECT_FALSE(CFormatDlg::CheckCardPassword(m_engine, CardDriveForImage(notACard.string()), "", nullptr));
    // Must stop the test on failure, because the next line reads the first recorded prompt.
    ASSERT_EQ(m_prompts.Ids(), std::vector<uint32_t>{kDiskMissing});
    EXPECT_NE(m_prompts.Prompts()[0].text.find(notACard.path().filename().string()), std::string::npos);
}

namespace {

// A card whose password this program has never been given.
void ProtectWithoutTheEngine(const std::filesystem::path& image, const std::string& password) {
    // Sets the password on the image directly, so m_engine does not learn it. The old password is
    // given as empty, which means the card must not have one yet. A failed ASSERT ends only this
    // helper, not the test that called it.
    CDiskSystem tools;
    ASSERT_EQ(tools.SetPassword(image.string(), "", password), kCardOk);
}

} // namespace

// The password question is modal and holds up the click, so its answer is arranged beforehand.
// AnswerCardPasswordQuestion starts a timer that waits for the dialog and fills it in while
// click() has not yet returned.
TEST_F(ToolBoxTest, ToolsOnACardWhosePasswordWasNotGivenAskForIt) {
    ScratchFile image("tbk-toolbox-protected");
    card::KvfsLayout layout;
    ASSERT_TRUE(WriteCardImage(image.path(), {}, &layout));
    ProtectWithoutTheEngine(image.path(), "secret");
    // The sector with the card's settings, worked out from the layout that WriteCardImage handed
    // back. Its content before the first try is kept to show that refused tries write nothing.
    const uint64_t sector = layout.RootClusterAddress() + card::kSettingsOffset;
    const std::vector<uint8_t> before = ReadImage(image.path(), sector, 512);
    auto toolBox = OpenToolBox(image.path());
    // This button and the next stay hidden on all pages, but click() works on a hidden button as
    // long as it is enabled.
    QPushButton* timeZone = toolBox->findChild<QPushButton*>(QStringLiteral("1118"));
    QPushButton* options = toolBox->findChild<QPushButton*>(QStringLiteral("1001"));

    // Cancelled or wrong: nothing is written, and no message blames the disk.
    for (const QString& answer : {QString(), QStringLiteral("nope")}) {
        auto question = std::make_shared<QString>();
        AnswerCardPasswordQuestion(answer, question);
        m_prompts.Clear();
        timeZone->click();
        // `question` is filled only when the dialog came, so finding the file name in it also
        // proves that the password was asked for.
        EXPECT_NE(question->indexOf(QString::fromStdString(image.path().filename().string())), -1)
            << question->toStdString();
        // The empty answer presses Escape and must give no message at all; "nope" must give
        // kWrongPassword, 321.
        EXPECT_EQ(m_prompts.Ids(), answer.isEmpty() ? std::vector<uint32_t>{} : std::vector<uint32_t>{321});
        EXPECT_EQ(ReadImage(image.path(), sector, 512), before);
    }
    // The right password lets the time zone through, and the options after it without asking again.
    auto question = std::make_shared<QString>();
    AnswerCardPasswordQuestion(QStringLiteral("secret"), question);
    // Entry 21 must reach the card as 9 in the hours byte, which is read back below.
    toolBox->findChild<QComboBox*>(QStringLiteral("1117"))->setCurrentIndex(21);
    m_prompts.Clear();
    timeZone->click();
    EXPECT_FALSE(question->isEmpty());
    EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{309});
    EXPECT_EQ(ReadImage(image.path(), sector + card::kSettingsTimeZoneHours, 1)[0], 9);
    m_prompts.Clear();
    // No answer is arranged for this click. The password accepted a moment ago has to serve again,
    // since nothing here would answer a second question.
    options->click();
    EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{309});
    EXPECT_EQ(ReadImage(image.path(), sector + card::kSettingsOptionsValid, 1)[0], 'U');
}

// One click leads through the password question, the confirmation and the format. Prompt 308
// receives the queued Yes and 306 follows it. The exit hook must have run once by the end.
TEST_F(ToolBoxTest, FormatOfACardWhosePasswordWasNotGivenAsksAndGoesOn) {
    ScratchFile image("tbk-toolbox-protected-format");
    ASSERT_TRUE(WriteCardImage(image.path(), {}));
    ProtectWithoutTheEngine(image.path(), "secret");
    auto toolBox = OpenToolBox(image.path());
    auto question = std::make_shared<QString>();
    AnswerCardPasswordQuestion(QStringLiteral("secret"), question);
    m_prompts.Clear();
    m_prompts.AnswerNext(PromptAnswer::Yes);
    QTest::mouseClick(toolBox->findChild<QPushButton*>(QStringLiteral("1029")), Qt::LeftButton);
    EXPECT_FALSE(question->isEmpty());
    ASSERT_TRUE(toolBox->ToolRunning());
    // The format goes on after the click has returned, so its last prompt and the exit can be
    // checked only after this wait.
    ASSERT_TRUE(WaitWithEvents([&] { return toolBox->FormatDone(); }));
    EXPECT_EQ(m_prompts.Ids(), (std::vector<uint32_t>{308, 306}));
    EXPECT_EQ(m_exits, 1);
}

// The old-password edit must follow the drive chosen in the list, not the one the ToolBox was
// opened on. It is off for the open card and on for the locked one, and both directions are tried.
TEST_F(ToolBoxTest, OldPasswordFieldFollowsTheChosenDrive) {
    ScratchFile open("tbk-toolbox-open-card");
    ScratchFile locked("tbk-toolbox-locked-card");
    ASSERT_TRUE(WriteCardImage(open.path(), {}));
    ASSERT_TRUE(WriteCardImage(locked.path(), {}));
    ProtectWithoutTheEngine(locked.path(), "secret");
    ToolBoxHooks hooks = Hooks();
    hooks.listDrives = [&] {
        // The order matters: Down must lead from the open card to the locked one, and Up back
        // again.
        return std::vector<CardDrive>{CardDriveForImage(open.string()), CardDriveForImage(locked.string())};
    };
    auto toolBox = OpenToolBox(open.path(), hooks);
    PasswordEdits edits = EditsOf(*toolBox);
    EXPECT_FALSE(edits.oldText->isEnabled()) << "the first card has no password";

    auto* combo = toolBox->findChild<QComboBox*>(QStringLiteral("1049"));
    QTest::keyClick(combo, Qt::Key_Down);
    // Stops the test if the wrong drive is selected, because the passwords typed below are meant
    // for the locked card.
    ASSERT_EQ(toolBox->SelectedDrive()->devicePath, locked.string());
    EXPECT_TRUE(edits.oldText->isEnabled());
    QTest::keyClicks(edits.oldText, QStringLiteral("secret"));
    QTest::keyClicks(edits.newText, QStringLiteral("fresh"));
    QTest::keyClicks(edits.confirm, QStringLiteral("fresh"));
    m_prompts.Clear();
    QTest::mouseClick(toolBox->findChild<QPushButton*>(QStringLiteral("1000")), Qt::LeftButton);
    EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{kPasswordFinished});
    EXPECT_TRUE(CFormatDlg::IsCardPasswordOk(m_engine, locked.string(), "fresh"));

    // And back: the card without a password needs no old one.
    toolBox = OpenToolBox(locked.path(), hooks);
    // Assigning the new ToolBox destroyed the first one with its controls, so the edits and the
    // combo box have to be looked up again.
    edits = EditsOf(*toolBox);
    EXPECT_TRUE(edits.oldText->isEnabled());
    combo = toolBox->findChild<QComboBox*>(QStringLiteral("1049"));
    QTest::keyClick(combo, Qt::Key_Up);
    ASSERT_EQ(toolBox->SelectedDrive()->devicePath, open.string());
    EXPECT_FALSE(edits.oldText->isEnabled());
}
