#pragma once

#include <QColor>
#include <QTreeWidget>
#include <string>
#include <vector>

// A report list with check boxes in its first column and a 25-pixel header
// drawn with a vertical gradient: the recordings list of the main window (one
// line per group) and of the list-operation dialog.
class CColorListCtrl : public QTreeWidget {
    Q_OBJECT
public:
    explicit CColorListCtrl(QWidget* parent = nullptr);

    void SetHeaderGradient(const QColor& top, const QColor& bottom);
    void SetHeaderTextColor(const QColor& color);
    void SetColumns(const std::vector<std::pair<std::string, int>>& titlesAndWidths);
    void SetColumnTitle(int column, const std::string& title);

    // Adds a line with the texts of its columns and the picture of its first column.
    void AddLine(const std::vector<std::string>& texts, const QIcon& icon);
    void DeleteAllLines();
    int LineCount() const { return topLevelItemCount(); }
    QString LineText(int line, int column) const;
    void SetLineText(int line, int column, const std::string& text);

    bool IsChecked(int line) const;
    void SetChecked(int line, bool checked);
    void SetAllChecked(bool checked);
    std::vector<int> CheckedLines() const;

    // The selected line, -1 for none.
    int SelectedLine() const;
    void SelectLine(int line);

signals:
    void lineClicked(int line);
    void lineDoubleClicked(int line);
    void checksChanged();

private:
    void UpdateHeaderStyle();

    QColor m_headerTop{0xA0, 0xA0, 0xAC};
    QColor m_headerBottom{0x60, 0x60, 0x64};
    QColor m_headerText = Qt::white;
};
