#pragma once

#include <QColor>
#include <QIcon>
#include <QTableWidget>
#include <string>

// The recordings grid: one read-only line per recording file under a title
// line drawn with a vertical gradient, the focus row marked without a frame and
// a vertical scroll bar always present.
class CGridCtrl : public QTableWidget {
    Q_OBJECT
public:
    explicit CGridCtrl(QWidget* parent = nullptr);

    void SetFixedCellGradient(const QColor& top, const QColor& bottom);
    void SetFixedCellBorders(const QColor& light, const QColor& dark);
    void SetTitles(const std::string& first, const std::string& second);

    // Lines under the title line; each line is 24 pixels high.
    void SetLineCount(int lines);
    void SetCell(int line, int column, const std::string& text, const QColor& textColor,
                 const QColor& background, const QIcon& icon = QIcon());
    QString CellText(int line, int column) const;

    // The line that is current for the player (1-based like the grid's lines, the title being 0).
    void SetFocusLine(int line);
    int FocusLine() const { return m_focusLine; }
    // Remembers the cell a click or the window focused last.
    void SetSecondCell(int line, int column);
    // Scrolls so that the line is visible.
    void ScrollToLine(int line);
    int VisibleLines() const;

signals:
    // A click on a line, or the keys moving the selection to it.
    void lineClicked(int line);
    void lineDoubleClicked(int line);

protected:
    // A line chosen with the keys is chosen as a click chooses it.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void UpdateHeaderStyle();

    QColor m_fixedTop{0x60, 0x60, 0x80};
    QColor m_fixedBottom{0x20, 0x20, 0x20};
    QColor m_fixedLight{0x60, 0x60, 0x60};
    QColor m_fixedDark{0, 0, 0};
    int m_focusLine = 0;
    int m_secondLine = -1;
    int m_secondColumn = -1;
};
