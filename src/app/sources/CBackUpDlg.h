#pragma once

#include "CVxSkinDialog.h"
#include "FileTable.h"
#include "ListJobRecords.h"

#include <functional>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

// The job the list-operation dialog hands to the main window.
struct ListJobRequest {
    ListJobTable table;
    uint32_t format = 0; // 1 the program's own container, 0 AVI
    int channel = 3;     // which cameras: 1 the first, 2 the second, 3 the two
    int returnRow = 0;   // the row to select again after the job
    // Rows whose lock flags go once the engine reports the job done (unlock).
    std::vector<int> unlockedRows;
};

// What the dialog needs of the main window, filled by the window.
struct BackUpDlgHost {
    enum class Mode { Export, Repair, Delete, Unlock, Kml };

    Mode mode = Mode::Export;
    const FileTable* table = nullptr;
    int currentGroup = -1;
    std::string backupFolder;
    int returnRow = 0;
    // True when the engine took the job.
    std::function<bool(ListJobRequest request)> startJob;
    // The dialog closed without a job: the window drops its job-kind marks.
    std::function<void()> clearMarks;
};

// The list-operation dialog: the user ticks single recordings of the current
// group (repair: the damaged recordings of every group) for an export, repair,
// delete, unlock or KML job; the start button builds the job table, merging
// consecutive recordings, and hands it to the main window.
class CBackUpDlg : public CVxSkinDialog {
    Q_OBJECT
public:
    using Mode = BackUpDlgHost::Mode;

    explicit CBackUpDlg(BackUpDlgHost host, QWidget* parent = nullptr);
    ~CBackUpDlg() override;

    // Sets the dialog up and runs it modally; 0 at once when there is no current group.
    int Run();
    bool OnInitDialog();

    // Controls, for the window's tests.
    QTreeWidget* List() const { return m_list; }
    QCheckBox* SelectAll() const { return m_selectAll; }
    QLabel* SizeText() const { return m_sizeText; }
    QPushButton* StartButton() const { return m_start; }
    QRadioButton* FormatZeb() const { return m_formatZeb; }
    QRadioButton* FormatAvi() const { return m_formatAvi; }
    Mode DialogMode() const { return m_host.mode; }
    bool JobStarted() const { return m_bJobStarted; }

    void OnSaveFile();
    void OnSaveAll(bool checked);
    void OnFormatZeb();
    void OnFormatAvi();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateControls();
    void SetCaptions();
    void FillLines();
    // `image`: the recordings' small picture (0 normal, 1 locked).
    void AddLine(int row, const std::string& id, const std::string& endTime, double size, int image);
    void OnItemChanged();
    void UpdateSizeText();
    std::vector<int> TickedRows() const;

    BackUpDlgHost m_host;
    bool m_bLockedRows = false;
    std::vector<int> m_lineRows;    // file-table row of every list line
    std::vector<double> m_lineSize; // estimated size of every line in MiB
    bool m_bSelectAll = false;
    bool m_bJobStarted = false;
    bool m_filling = false;

    QLabel* m_title = nullptr;
    QPushButton* m_close = nullptr;
    QTreeWidget* m_list = nullptr;
    QCheckBox* m_selectAll = nullptr;
    QLabel* m_sizeText = nullptr;
    QPushButton* m_start = nullptr;
    QGroupBox* m_channelBox = nullptr;
    QRadioButton* m_channel1 = nullptr;
    QRadioButton* m_channel2 = nullptr;
    QRadioButton* m_channelBoth = nullptr;
    QGroupBox* m_formatBox = nullptr;
    QRadioButton* m_formatZeb = nullptr;
    QRadioButton* m_formatAvi = nullptr;
};
