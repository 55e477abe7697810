#include "CBackUpDlg.h"

#include "GroupJobPath.h"
#include "PromptRecorder.h"
#include "RecordingIcons.h"
#include "WidgetTestApp.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <optional>

namespace {

constexpr int64_t kStart = 1715934600; // 2024-05-17 08:30:00 UTC

// Group 0: rows 0-1; group 1: rows 2-8 (rows 3 and 5 locked); group 2: rows 9
// and 10, both damaged; group 3: row 11.
FileTable Table() {
    FileTable table;
    const int groupOf[] = {0, 0, 1, 1, 1, 1, 1, 1, 1, 2, 2, 3};
    for (int i = 0; i < 12; ++i) {
        FileTableRow row;
        row.nGroup = groupOf[i];
        row.tStart = kStart + 2 * i;
        row.tEnd = row.tStart + 2;
        row.tContStart = row.tStart;
        row.tContEnd = row.tEnd;
        row.byEntry = static_cast<uint8_t>(40 + i);
        row.wSizeMB = static_cast<uint16_t>(110 + i);
        row.byLock = i == 3 || i == 5 ? 0x02 : 0;
        row.byDamage = i == 9 || i == 10 ? 1 : 0;
        row.dDuration = 2.0;
        if (table.groups.size() <= static_cast<size_t>(row.nGroup)) {
            FileTableGroupLine line;
            line.firstRow = i;
            table.groups.push_back(line);
        }
        table.rows.push_back(row);
    }
    return table;
}

class CBackUpDlgTest : public testing::Test {
protected:
    void SetUp() override { EnsureWidgetApplication(); }

    std::unique_ptr<CBackUpDlg> Dialog(BackUpDlgHost::Mode mode, int group, bool engineTakes = true) {
        BackUpDlgHost host;
        host.mode = mode;
        host.table = &m_table;
        host.currentGroup = group;
        host.backupFolder = "/backup/";
        host.returnRow = 6;
        host.startJob = [this, engineTakes](ListJobRequest request) {
            m_request = std::move(request);
            return engineTakes;
        };
        host.clearMarks = [this] { ++m_marksCleared; };
        auto dialog = std::make_unique<CBackUpDlg>(std::move(host));
        m_shown = dialog->OnInitDialog();
        return dialog;
    }
    static std::vector<std::string> Column(const CBackUpDlg& dialog, int column) {
        std::vector<std::string> texts;
        for (int i = 0; i < dialog.List()->topLevelItemCount(); ++i) {
            texts.push_back(dialog.List()->topLevelItem(i)->text(column).toStdString());
        }
        return texts;
    }
    // The recordings' picture index (0 normal, 1 locked, 2 damaged) of each line.
    static std::vector<int> Pictures(const CBackUpDlg& dialog) {
        std::vector<int> pictures;
        for (int i = 0; i < dialog.List()->topLevelItemCount(); ++i) {
            const QImage shown = dialog.List()->topLevelItem(i)->icon(0).pixmap(16, 16).toImage();
            int found = -1;
            for (int k = 0; k < 3 && found < 0; ++k) {
                found = RecordingIcon(k).pixmap(16, 16).toImage() == shown ? k : -1;
            }
            pictures.push_back(found);
        }
        return pictures;
    }
    static void Tick(CBackUpDlg& dialog, std::initializer_list<int> lines, bool on = true) {
        for (const int line : lines) {
            dialog.List()->topLevelItem(line)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
        }
    }

    FileTable m_table = Table();
    std::optional<ListJobRequest> m_request;
    int m_marksCleared = 0;
    bool m_shown = false;
    PromptRecorder m_recorder;
};

TEST_F(CBackUpDlgTest, ExportMergesConsecutiveTickedFilesOfTheCurrentGroup) {
    auto dialog = Dialog(BackUpDlgHost::Mode::Export, 1);
    ASSERT_TRUE(m_shown);
    EXPECT_EQ(Column(*dialog, 0),
              (std::vector<std::string>{"G2-1", "G2-2", "G2-3", "G2-4", "G2-5", "G2-6", "G2-7"}));
    EXPECT_EQ(Pictures(*dialog), (std::vector<int>{0, 1, 0, 1, 0, 0, 0})) << "rows 3 and 5 are locked";
    EXPECT_EQ(dialog->StartButton()->text().toStdString(), "SaveFile");
    EXPECT_TRUE(dialog->FormatAvi()->isChecked());
    EXPECT_FALSE(dialog->FormatAvi()->isHidden());
    Tick(*dialog, {2, 3, 4, 6});
    dialog->StartButton()->click();
    ASSERT_TRUE(m_request.has_value());
    const std::vector<GroupJobRecord>& records = m_request->table.records;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].firstEntryIndex, 4u);
    EXPECT_EQ(records[0].clipCount, 3u);
    EXPECT_EQ(records[0].lockMapIndex, 44u);
    EXPECT_EQ(records[1].firstEntryIndex, 8u);
    EXPECT_EQ(records[1].clipCount, 1u);
    EXPECT_EQ(GroupJobOutputPath(records[1]),
              "/backup/" + FormatLocalTime(m_table.rows[8].tStart, "F%Y-%m-%d-%H-%M-%S"));
    EXPECT_EQ(m_request->channel, 3);
    EXPECT_EQ(m_request->format, 0u);
    EXPECT_EQ(m_request->returnRow, 6 - 3) << "rows 4, 5 and 6 are at or before the return row";
    EXPECT_TRUE(m_request->unlockedRows.empty());
    EXPECT_TRUE(dialog->JobStarted());
    dialog.reset();
    EXPECT_EQ(m_marksCleared, 0) << "the marks stay for the job's end";
}

TEST_F(CBackUpDlgTest, SizeTextAndSelectAllFollowTheTicks) {
    auto dialog = Dialog(BackUpDlgHost::Mode::Export, 1);
    EXPECT_EQ(dialog->SizeText()->text().toStdString(), "0   MB");
    Tick(*dialog, {0, 1, 2}); // 112 + 113 + 114 MiB
    EXPECT_EQ(dialog->SizeText()->text().toStdString(), "339  MB");
    Tick(*dialog, {0, 1, 2}, false);
    EXPECT_EQ(dialog->SizeText()->text().toStdString(), "?   MB");
    dialog->SelectAll()->click();
    EXPECT_EQ(dialog->SizeText()->text().toStdString(),
              std::to_string(112 + 113 + 114 + 115 + 116 + 117 + 118) + "  MB");
    Tick(*dialog, {4}, false);
    EXPECT_FALSE(dialog->SelectAll()->isChecked());
    // AVI hides the list, keeping its ticks; the own format shows it; both clear Select All.
    dialog->SelectAll()->click();
    dialog->FormatAvi()->click();
    EXPECT_TRUE(dialog->List()->isHidden());
    EXPECT_FALSE(dialog->SelectAll()->isChecked());
    dialog->FormatZeb()->click();
    EXPECT_FALSE(dialog->List()->isHidden());
    dialog->StartButton()->click();
    ASSERT_TRUE(m_request.has_value());
    EXPECT_EQ(m_request->format, 1u);
    EXPECT_EQ(m_request->table.totalFiles, 7u);
}

TEST_F(CBackUpDlgTest, RepairListsEveryDamagedFileAndNeverMerges) {
    auto dialog = Dialog(BackUpDlgHost::Mode::Repair, 0);
    EXPECT_EQ(Column(*dialog, 0), (std::vector<std::string>{"3", "3"}));
    EXPECT_EQ(Column(*dialog, 2), (std::vector<std::string>{"??: ??: ??", "??: ??: ??"}));
    EXPECT_EQ(Pictures(*dialog), (std::vector<int>{0, 0}));
    EXPECT_EQ(dialog->SizeText()->text().toStdString(), "?   MB");
    EXPECT_TRUE(dialog->FormatZeb()->parentWidget()->isHidden());
    Tick(*dialog, {0, 1});
    EXPECT_EQ(dialog->SizeText()->text().toStdString(), "?   MB");
    dialog->StartButton()->click();
    ASSERT_TRUE(m_request.has_value());
    ASSERT_EQ(m_request->table.records.size(), 2u);
    EXPECT_EQ(m_request->table.records[0].firstEntryIndex, 9u);
    EXPECT_EQ(m_request->table.records[1].firstEntryIndex, 10u);
    EXPECT_EQ(m_request->table.records[1].gridRow, 10u);
    EXPECT_EQ(m_request->table.records[1].lockMapIndex, 50u);
}

TEST_F(CBackUpDlgTest, UnlockListsTheLockedFilesAndUnlocksThemAfterTheJob) {
    auto dialog = Dialog(BackUpDlgHost::Mode::Unlock, 1);
    EXPECT_EQ(Column(*dialog, 0), (std::vector<std::string>{"G2-1", "G2-2"}));
    EXPECT_EQ(Pictures(*dialog), (std::vector<int>{1, 1}));
    EXPECT_EQ(dialog->StartButton()->text().toStdString(), "UnLock");
    Tick(*dialog, {0, 1});
    dialog->StartButton()->click();
    ASSERT_TRUE(m_request.has_value());
    EXPECT_EQ(m_request->unlockedRows, (std::vector<int>{3, 5}));
    EXPECT_TRUE(m_table.rows[3].IsLocked()) << "the file table changes after the job only";
}

TEST_F(CBackUpDlgTest, NoGroupNothingTickedAndARefusedJob) {
    auto none = Dialog(BackUpDlgHost::Mode::Export, -1);
    EXPECT_FALSE(m_shown);
    EXPECT_EQ(m_recorder.Ids(), std::vector<uint32_t>{303});
    none.reset();
    EXPECT_EQ(m_marksCleared, 1);
    m_recorder.Clear();
    Dialog(BackUpDlgHost::Mode::Repair, -1);
    EXPECT_EQ(m_recorder.Ids(), std::vector<uint32_t>{}) << "repair closes without a word";

    // Nothing ticked: the dialog ends without a job.
    auto empty = Dialog(BackUpDlgHost::Mode::Delete, 0);
    EXPECT_EQ(empty->windowTitle().toStdString(), "Delete");
    empty->show();
    empty->StartButton()->click();
    EXPECT_FALSE(m_request.has_value());
    EXPECT_FALSE(empty->isVisible());

    // The engine does not take the job: the message, and the dialog stays.
    auto refused = Dialog(BackUpDlgHost::Mode::Kml, 3, false);
    EXPECT_TRUE(refused->SizeText()->isHidden());
    refused->show();
    Tick(*refused, {0});
    refused->StartButton()->click();
    EXPECT_EQ(m_recorder.Ids(), std::vector<uint32_t>{305});
    EXPECT_TRUE(refused->isVisible());
    EXPECT_FALSE(refused->JobStarted());
}

} // namespace
