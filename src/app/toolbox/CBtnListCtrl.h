#pragma once

#include <QTableWidget>
#include <functional>
#include <vector>

class QCheckBox;
class QLineEdit;

// The crash-level list: per row a check box in "Select", the kind's text and a
// threshold edit in "Threshold(G)" (rows the predicate names get none).
class CBtnListCtrl : public QTableWidget {
    Q_OBJECT
public:
    using NoEditFn = std::function<bool(int row)>;
    using RowCallback = std::function<void(int row, const QString& text)>;

    explicit CBtnListCtrl(QWidget* parent = nullptr);

    void Init(const QStringList& columnTitles, const QStringList& rowTexts, NoEditFn noEdit,
              RowCallback onTick);
    // Column titles and row texts again in the current language.
    void FillTexts();

    bool GetRowCheck(int row) const;
    void SetRowCheck(int row, bool checked);
    QString GetRowText(int row) const;
    void SetRowText(int row, const QString& text);
    void EnableRows(bool enable);
    QCheckBox* RowCheck(int row) const;
    QLineEdit* RowEdit(int row) const;

private:
    std::vector<QCheckBox*> m_checks;
    std::vector<QLineEdit*> m_edits;
    RowCallback m_onTick;
};

// The texts of the crash-level page in the current language.
QStringList CrashLevelColumnTitles();
QStringList CrashLevelRowTexts();
